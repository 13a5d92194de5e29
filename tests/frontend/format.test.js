import { afterEach, describe, expect, it, vi } from 'vitest'
import { count, dueText, money, statusColor, thisMonth, today, twoDigits } from '../../frontend/src/format.js'

describe('money', () => {
  it.each([
    [1234567.5, '¥1,234,567.50'],
    [null, '¥0.00'],
    [undefined, '¥0.00'],
    ['', '¥0.00'],
    [0, '¥0.00'],
    [-1234.5, '¥-1,234.50'],
    [999.999, '¥1,000.00'],
    [100, '¥100.00'],
    [1000, '¥1,000.00'],
    [0.1 + 0.2, '¥0.30'],
    ['2500.5', '¥2,500.50'],
    [-0.001, '¥0.00'],
    ['abc', '¥0.00'],
  ])('money(%j) is %s', (value, text) => {
    expect(money(value)).toBe(text)
  })
})

describe('count', () => {
  it.each([
    [100000, '100,000'],
    [999, '999'],
    [1000, '1,000'],
    [0, '0'],
    [undefined, '0'],
    ['1234567', '1,234,567'],
  ])('count(%j) is %s', (value, text) => {
    expect(count(value)).toBe(text)
  })
})

describe('statusColor', () => {
  it.each([
    ['未结款', 'gray'],
    ['部分回款', 'orange'],
    ['已开票未回款', 'blue'],
    ['已结清', 'green'],
    ['未开票', 'gray'],
    ['已开票', 'blue'],
    ['', 'gray'],
    [undefined, 'gray'],
    ['toString', 'gray'],
  ])('statusColor(%j) is %s', (status, color) => {
    expect(statusColor(status)).toBe(color)
  })
})

describe('dueText', () => {
  it.each([
    [-3, '逾期 3 天'],
    [-1, '逾期 1 天'],
    [0, '今天到期'],
    [5, '5 天后到期'],
  ])('dueText(%d) is %s', (days, text) => {
    expect(dueText(days)).toBe(text)
  })
})

describe('dates', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    [0, '00'],
    [7, '07'],
    [10, '10'],
    [31, '31'],
  ])('twoDigits(%d) is %s', (n, text) => {
    expect(twoDigits(n)).toBe(text)
  })

  it('today and thisMonth follow the local calendar with zero padding', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2025, 0, 5, 23, 59, 30))
    expect(today()).toBe('2025-01-05')
    expect(thisMonth()).toBe('2025-01')
    vi.setSystemTime(new Date(2024, 11, 31, 0, 0, 1))
    expect(today()).toBe('2024-12-31')
    expect(thisMonth()).toBe('2024-12')
  })
})
