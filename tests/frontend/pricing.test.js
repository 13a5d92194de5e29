// The order form's pricing preview against the table of cases the backend's rules are tested with.
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import {
  belowCost,
  levelPrice,
  lineQty,
  marginBelow,
  marginPercent,
  modeInputs,
  parseMode,
  priceLine,
  totalBill,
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
