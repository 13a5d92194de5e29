import { describe, expect, it } from 'vitest'
import { entryDate, financeTab, monthKey, monthWord, parseMonth, salaryPreview, shiftMonth } from '../../frontend/src/finance.js'

describe('financeTab', () => {
  it.each([
    ['salary', 'salary'],
    ['expense', 'expense'],
    ['income', 'income'],
    ['nonsense', 'income'],
    [undefined, 'income'],
    [['salary'], 'income'],
  ])('query %j opens %s', (q, tab) => {
    expect(financeTab(q)).toBe(tab)
  })
})

describe('salaryPreview', () => {
  it.each([
    [3000, 500, '', 3500],
    ['3000', '500', '0', 3500],
    [5000, 1200.5, 200, 6000.5],
    [1000, '', 1500, -500],
    ['', null, undefined, 0],
    ['abc', 10, 0, 10],
  ])('%j + %j - %j = %d', (b, c, d, want) => {
    expect(salaryPreview(b, c, d)).toBeCloseTo(want, 10)
  })
})

describe('month keys', () => {
  it.each([
    ['2025-03', 1, '2025-04'],
    ['2025-12', 1, '2026-01'],
    ['2025-01', -1, '2024-12'],
    ['2025-03', -15, '2023-12'],
    ['2025-03', 12, '2026-03'],
    ['0001-01', -1, '0000-12'],
    ['bad', 1, 'bad'],
  ])('shiftMonth(%s, %d) is %s', (m, d, want) => {
    expect(shiftMonth(m, d)).toBe(want)
  })

  it('parses only real months', () => {
    expect(parseMonth('2025-03')).toEqual({ year: 2025, month: 3 })
    expect(parseMonth('2025-13')).toBeNull()
    expect(parseMonth('2025-00')).toBeNull()
    expect(parseMonth('2025-3')).toBeNull()
    expect(parseMonth('')).toBeNull()
    expect(monthKey(987, 5)).toBe('0987-05')
  })
})

describe('the month shown on the finance screen', () => {
  it.each([
    ['2025-03', '2025-03', '本月'],
    ['2025-02', '2025-03', '2025年2月'],
    ['2024-12', '2025-03', '2024年12月'],
  ])('month %s while it is %s reads %s', (month, current, word) => {
    expect(monthWord(month, current)).toBe(word)
  })

  it.each([
    ['2025-03', '2025-03-17', '2025-03-17'],
    ['2025-02', '2025-03-17', '2025-02-01'],
    ['2025-04', '2025-03-17', '2025-04-01'],
  ])('a new entry in %s while today is %s is dated %s', (month, today, date) => {
    expect(entryDate(month, today)).toBe(date)
  })
})
