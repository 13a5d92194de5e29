// The order form's pricing preview against the table of cases the backend's rules are tested with.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import {
  applyMaterialPricing,
  belowCost,
  levelPrice,
  lineQty,
  marginBelow,
  marginPercent,
  modeInputs,
  parseMode,
  priceLine,
  repriceLines,
  sizeNegative,
  sizeProblem,
  sizeText,
  totalBill,
  withComputedQty,
} from '../../frontend/src/pricing.js'

const cases = JSON.parse(readFileSync(new URL('../fixtures/pricing_cases.json', import.meta.url), 'utf8'))

describe('bill lines answer the shared table', () => {
  it.each(cases.lines.map((c) => [c.case, c]))('%s', (_, c) => {
    const p = priceLine(c.in)
    expect(p.valid).toBe(c.out.valid)
    if (!c.out.valid) return
    expect(p.qty).toBe(c.out.qty)
    expect(p.amount).toBe(c.out.amount)
    expect(p.cost).toBe(c.out.cost)
  })
})

describe('bills answer the shared table', () => {
  it.each(cases.bills.map((c) => [c.case, c]))('%s', (_, c) => {
    const t = totalBill(c.lines)
    expect(t.valid).toBe(c.out.valid)
    if (!c.out.valid) return
    expect(t.quote).toBe(c.out.quote)
    expect(t.materialCost).toBe(c.out.materialCost)
  })
})

describe('level prices and margins answer the shared table', () => {
  it.each(cases.levelPrices.map((c) => [c.case, c]))('%s', (_, c) => {
    expect(levelPrice(c.material, c.level)).toBe(c.price)
  })
  it.each(cases.margins.map((c) => [c.case, c]))('%s', (_, c) => {
    expect(marginPercent(c.quote, c.quote - c.cost)).toBe(c.margin)
    expect(marginBelow(c.quote, c.cost, c.warn)).toBe(c.below)
  })
})

describe('what the form reads from its inputs', () => {
  it('takes the texts of number inputs as numbers and empty inputs as 0', () => {
    expect(lineQty({ pricingMode: '按面积', width: '4', height: '2.5', pieces: '' })).toBe(10)
    expect(lineQty({ pricingMode: '按长度', width: '', pieces: 2 })).toBe(0)
    expect(priceLine({ pricingMode: '按数量', qty: '', price: '12', minCharge: '' }).amount).toBe(0)
  })

  it.each([
    ['按面积', { qty: false, width: true, height: true, pieces: true }],
    ['按周长', { qty: false, width: true, height: true, pieces: true }],
    ['按长度', { qty: false, width: true, height: false, pieces: true }],
    ['按数量', { qty: true, width: false, height: false, pieces: false }],
    ['按重量', { qty: true, width: false, height: false, pieces: false }],
  ])('mode %s shows its own inputs', (mode, inputs) => {
    expect(modeInputs(mode)).toEqual(inputs)
    expect(parseMode(mode)).toBe(mode === '按重量' ? '按数量' : mode)
  })

  it('marks a line below its cost, and only a billed one', () => {
    expect(belowCost({ pricingMode: '按数量', qty: 2, price: 5, costPrice: 6 })).toBe(true)
    expect(belowCost({ pricingMode: '按数量', qty: 2, price: 6, costPrice: 6 })).toBe(false)
    expect(belowCost({ pricingMode: '按数量', qty: 1, price: 5, minCharge: 20, costPrice: 6 })).toBe(false)
    expect(belowCost({ pricingMode: '按面积', width: 0, height: 1, price: 0, costPrice: 6 })).toBe(false)
  })
})

describe('what the bill editor does with the catalogue and the save', () => {
  const banner = { id: 7, pricingMode: '按面积', price: 12, price2: 10, price3: 0, costPrice: 4, minCharge: 30, minArea: 1 }
  const unpriced = { id: 8, name: '角钢' }

  it('picking an entry takes its snapshots and its price for the level, never a missing price', () => {
    const line = { materialId: 7, price: 99 }
    applyMaterialPricing(line, banner, 2)
    expect(line).toEqual({ materialId: 7, price: 10, pricingMode: '按面积', costPrice: 4, minCharge: 30, minArea: 1 })
    applyMaterialPricing(line, banner, 3)
    expect(line.price).toBe(12)
    const typed = { materialId: 8, price: 5, pricingMode: '按面积' }
    applyMaterialPricing(typed, unpriced, 2)
    expect(typed).toEqual({ materialId: 8, price: 5, pricingMode: '按数量', costPrice: 0, minCharge: 0, minArea: 0 })
  })

  it('repricing touches only lines whose entry has a price, and keeps their snapshots', () => {
    const lines = [
      { materialId: 7, price: 1, costPrice: 3 },
      { materialId: 8, price: 5 },
      { materialId: 0, materialName: '安装费', price: 200 },
      { materialId: 99, price: 6 },
    ]
    repriceLines(lines, [banner, unpriced], 2)
    expect(lines.map((l) => l.price)).toEqual([10, 5, 200, 6])
    expect(lines[0].costPrice).toBe(3)
  })

  it('sends computed quantities and zeroes the sizes a mode does not read', () => {
    const sent = withComputedQty([
      { pricingMode: '按面积', qty: 1, width: 0.4, height: 0.8, pieces: 2, minArea: 1 },
      { pricingMode: '按长度', qty: 9, width: 3, height: 7, pieces: 0 },
      { pricingMode: '按数量', qty: 3, width: -2, height: 1, pieces: 4 },
      { qty: 2 },
    ])
    expect(sent.map((l) => [l.qty, l.width, l.height, l.pieces])).toEqual([
      [2, 0.4, 0.8, 2],
      [3, 3, 0, 0],
      [3, 0, 0, 0],
      [2, 0, 0, 0],
    ])
  })

  it('names the first line whose read size is negative, ignoring sizes the mode hides', () => {
    const lines = [
      { pricingMode: '按数量', qty: 1, width: -1 },
      { pricingMode: '按长度', width: 2, height: -1 },
      { pricingMode: '按周长', width: 2, height: 1, pieces: -1 },
    ]
    expect(lines.map(sizeNegative)).toEqual([false, false, true])
    expect(sizeProblem(lines)).toBe('第 3 行尺寸和件数不能为负数')
    expect(sizeProblem(lines.slice(0, 2))).toBe('')
  })
})

describe('a line shows its size as the backend prints it', () => {
  const sizes = JSON.parse(readFileSync(new URL('../fixtures/size_texts.json', import.meta.url), 'utf8'))
  it.each(sizes.cases.map((c) => [c.case, c]))('%s', (_, c) => {
    expect(sizeText(c.in)).toBe(c.text)
  })
})
