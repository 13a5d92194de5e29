import { describe, expect, it } from 'vitest'
import { numberOrZero } from '../../frontend/src/numberInput.js'
import { lineAmount, linesToSave } from '../../frontend/src/bom.js'
import { salaryPreview } from '../../frontend/src/finance.js'
import { settingsToSave } from '../../frontend/src/settingsForms.js'
import { money } from '../../frontend/src/format.js'

// Every screen reads its number fields through numberOrZero: what an emptied, junk or overflowing
// field becomes must be the same on each of them.
describe('numberOrZero', () => {
  it.each([
    ['', 0],
    [null, 0],
    [undefined, 0],
    ['abc', 0],
    ['x', 0],
    ['1,5', 0],
    [Infinity, 0],
    [-Infinity, 0],
    [NaN, 0],
    ['1e400', 0],
    ['12.5', 12.5],
    ['7.5', 7.5],
    [' 42 ', 42],
    ['-3', -3],
    [-3, -3],
    [0, 0],
    ['0x10', 16],
  ])('%j gives %j', (v, want) => {
    expect(numberOrZero(v)).toBe(want)
  })
})

describe('the screens read their fields the one way', () => {
  const junk = ['', null, 'abc', Infinity]

  it.each(junk)('a bill line with %j as quantity is worth 0 and is not sent', (v) => {
    expect(lineAmount({ qty: v, price: 5 })).toBe(0)
    expect(linesToSave([{ materialId: 1, qty: v, price: 5 }], [])).toEqual([])
  })

  it.each(junk)('a salary part %j counts as 0', (v) => {
    expect(salaryPreview(3000, v, 200)).toBe(2800)
  })

  it.each(junk)('the settings take %j as 0 days and the default retention', (v) => {
    expect(settingsToSave(v, v)).toEqual({ reminderDays: 0, logRetentionMonths: 3 })
  })

  it.each(junk)('an amount %j shows as no money', (v) => {
    expect(money(v)).toBe('¥0.00')
  })
})
