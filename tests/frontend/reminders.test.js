import { describe, expect, it } from 'vitest'

// Local midnights matter only where days are not 24 hours long, so this file runs in a zone with
// daylight saving. Set before the module under test creates any date.
process.env.TZ = 'Europe/Berlin'
const { daysLeft, localMidnight, reminderTag } = await import('../../frontend/src/reminders.js')

const at = (y, m, d, h = 10, min = 0) => new Date(y, m - 1, d, h, min)

describe('daysLeft', () => {
  it.each([
    ['2025-03-08', at(2025, 3, 5), 3],
    ['2025-03-09', at(2025, 3, 5), 4],
    ['2025-03-04', at(2025, 3, 5), -1],
    ['2025-03-05', at(2025, 3, 5, 23, 59), 0],
    ['2025-03-05', at(2025, 3, 5, 0, 0), 0],
    ['2025-03-06', at(2025, 3, 5, 23, 59), 1],
    ['2024-03-01', at(2024, 2, 28), 2],
    ['2026-01-01', at(2025, 12, 31), 1],
    ['2025-03-05 18:00:00', at(2025, 3, 5), 0],
  ])('from %s seen at %s is %d', (due, now, expected) => {
    expect(daysLeft(due, now)).toBe(expected)
  })

  it('counts whole days across the daylight-saving changes', () => {
    expect(new Date(2025, 2, 31).getTimezoneOffset()).not.toBe(new Date(2025, 2, 29).getTimezoneOffset())
    expect(daysLeft('2025-03-31', at(2025, 3, 29, 0, 30))).toBe(2)
    expect(daysLeft('2025-10-27', at(2025, 10, 25, 23, 30))).toBe(2)
    expect(daysLeft('2025-03-29', at(2025, 3, 31, 0, 10))).toBe(-2)
  })

  it.each(['', null, undefined, '2025-02-30', '2025/03/05', 'soon', '2025-3-5'])('%j is no date', (due) => {
    expect(localMidnight(due)).toBeNull()
    expect(daysLeft(due, at(2025, 3, 5))).toBeNull()
  })
})

describe('reminderTag', () => {
  const now = at(2025, 3, 5)
  it.each([
    ['2025-03-04', { days: -1, text: '逾期 1 天', color: 'red' }],
    ['2025-02-23', { days: -10, text: '逾期 10 天', color: 'red' }],
    ['2025-03-05', { days: 0, text: '今天到期', color: 'orange' }],
    ['2025-03-08', { days: 3, text: '3 天后到期', color: 'orange' }],
    ['2025-03-09', { days: 4, text: '4 天后到期', color: 'gray' }],
    ['2025-06-01', { days: 88, text: '88 天后到期', color: 'gray' }],
  ])('%s', (due, expected) => {
    expect(reminderTag(due, now)).toEqual(expected)
  })

  it('is null without a due date', () => {
    expect(reminderTag('', now)).toBeNull()
  })
})
