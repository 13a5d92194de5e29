import { describe, expect, it } from 'vitest'
import { applyMaterial, billProblem, bomTotal, lineAmount, linesToSave, markFreeLines, newBomLine, newFreeLine, roundCents } from '../../frontend/src/bom.js'

describe('roundCents', () => {
  it.each([
    [1.005, 1.01],
    [0.125, 0.13],
    [2.675, 2.68],
    [0.1 + 0.2, 0.3],
    [0.333 * 3, 1],
    [19.994999, 19.99],
    [1e-7, 0],
    [-0.001, 0],
    [-1.005, -1],
    ['12.345', 12.35],
    ['', 0],
    [null, 0],
    ['abc', 0],
  ])('roundCents(%j) is %j', (value, expected) => {
    expect(roundCents(value)).toBe(expected)
  })
})

describe('line amounts and the running total', () => {
  it.each([
    [{ qty: 2, price: 10.5 }, 21],
    [{ qty: '', price: 10.5 }, 0],
    [{ qty: 3, price: '' }, 0],
    [{ qty: '1.5', price: '4' }, 6],
    [{}, 0],
  ])('lineAmount(%j) is %j', (line, expected) => {
    expect(lineAmount(line)).toBe(expected)
  })

  it('adds the unrounded products and rounds the sum once', () => {
    const third = { qty: 1, price: 0.333 }
    expect(bomTotal([third, third, third])).toBe(1)
    expect(bomTotal([{ qty: 1, price: 0.004 }, { qty: 1, price: 0.004 }])).toBe(0.01)
  })

  it('counts lines without a chosen material while editing', () => {
    expect(bomTotal([{ materialId: 0, qty: 2, price: 50 }, { materialId: 3, qty: 1, price: 9.9 }])).toBe(109.9)
  })

  it('is 0 for no lines', () => {
    expect(bomTotal([])).toBe(0)
    expect(bomTotal(undefined)).toBe(0)
  })
})

describe('choosing a catalogue entry', () => {
  it('copies the texts, empties what the entry lacks, and keeps the typed price', () => {
    const line = { ...newBomLine('2025-03-05'), spec: '手填规格', unit: '个', price: 88 }
    applyMaterial(line, { id: 7, name: '亚克力板', materialName: '亚克力', spec: '', unit: '', purchasePrice: 12 })
    expect(line).toEqual({
      materialId: 7,
      materialName: '亚克力板',
      rawMaterial: '亚克力',
      bomDate: '2025-03-05',
      spec: '',
      unit: '',
      qty: 1,
      price: 88,
    })
  })
})

describe('lines sent on save', () => {
  const materials = [
    { id: 1, name: '灯箱布' },
    { id: 2, name: '铝型材' },
  ]

  it('keeps chosen materials with a quantity above 0, in order, as numbers', () => {
    const lines = [
      { materialId: 2, materialName: '', rawMaterial: '铝', bomDate: '2025-03-05', spec: '', unit: '米', qty: '3', price: '12.5' },
      { materialId: 0, materialName: '', qty: 2, price: 99 },
      { materialId: 1, materialName: '灯箱布', qty: 0, price: 5 },
      { materialId: 1, materialName: '灯箱布', qty: '', price: 5 },
      { materialId: 1, materialName: '灯箱布', qty: -1, price: 5 },
      { materialId: 1, materialName: '旧名称', qty: 1.5, price: '' },
    ]
    const sent = linesToSave(lines, materials)
    expect(sent).toEqual([
      { materialId: 2, materialName: '铝型材', rawMaterial: '铝', bomDate: '2025-03-05', spec: '', unit: '米', qty: 3, price: 12.5, amount: 37.5 },
      { materialId: 1, materialName: '旧名称', qty: 1.5, price: 0, amount: 0 },
    ])
  })

  it('keeps a line whose catalogue entry is gone, with the name it had', () => {
    expect(linesToSave([{ materialId: 9, materialName: '已删物料', qty: 1, price: 2 }], materials)).toEqual([
      { materialId: 9, materialName: '已删物料', qty: 1, price: 2, amount: 2 },
    ])
  })

  it('does not change the edited lines', () => {
    const line = { materialId: 2, materialName: '', qty: '2', price: '1' }
    linesToSave([line], materials)
    expect(line).toEqual({ materialId: 2, materialName: '', qty: '2', price: '1' })
  })
})

describe('fee lines without a catalogue material', () => {
  it.each([
    ['its own name', { materialId: 0, materialName: ' 安装人工 ', free: true, unit: '项', qty: 1, price: 300 }, '安装人工'],
    ['the 材料名称 typed on a plain line', { materialId: 0, materialName: '', rawMaterial: '运输费', qty: 1, price: 80 }, '运输费'],
  ])('a line with %s is sent under that name with material id 0', (_, line, name) => {
    const [sent] = linesToSave([line], [])
    expect(sent).toMatchObject({ materialId: 0, materialName: name, qty: line.qty, price: line.price, amount: line.qty * line.price })
    expect(sent).not.toHaveProperty('free')
  })

  it.each([
    ['no name at all', { materialId: 0, materialName: '  ', rawMaterial: ' ', free: true, qty: 1, price: 300 }],
    ['no quantity', { materialId: 0, materialName: '设计费', free: true, qty: 0, price: 300 }],
  ])('a fee line with %s is not sent', (_, line) => {
    expect(linesToSave([line], [])).toEqual([])
  })

  it('a new fee line is marked free, and loaded lines are marked by their material id', () => {
    expect(newFreeLine('2025-03-05')).toMatchObject({ materialId: 0, free: true, bomDate: '2025-03-05', qty: 1 })
    expect(markFreeLines([{ materialId: 3 }, { materialId: 0, materialName: '安装人工' }]).map((l) => l.free)).toEqual([false, true])
  })
})

describe('lines the form refuses', () => {
  it.each([
    [[{ qty: 1 }, { qty: 0 }, { qty: '' }], ''],
    [[{ qty: 1 }, { qty: -2 }], '第 2 行数量不能为负数'],
    [[{ qty: '-0.5' }], '第 1 行数量不能为负数'],
  ])('billProblem(%j) is %j', (lines, message) => {
    expect(billProblem(lines)).toBe(message)
  })
})
