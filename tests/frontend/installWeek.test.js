import { describe, expect, it } from 'vitest'
import { addDays, groupByDay, isDate, mondayOf, weekDays } from '../../frontend/src/installWeek.js'

describe('mondayOf', () => {
  it.each([
    ['2025-03-03', '2025-03-03'], // a Monday is its own
    ['2025-03-05', '2025-03-03'],
    ['2025-03-09', '2025-03-03'], // Sunday ends the week, it does not start one
    ['2025-03-10', '2025-03-10'],
    ['2025-01-01', '2024-12-30'], // across the year
    ['2024-03-01', '2024-02-26'], // across a leap February
    ['2025-03-30', '2025-03-24'], // a daylight-saving Sunday in many zones
    ['', ''],
    ['2025-02-30', ''],
    ['2025-3-5', ''],
  ])('mondayOf(%j) is %j', (date, monday) => {
    expect(mondayOf(date)).toBe(monday)
  })
})

describe('addDays and weekDays', () => {
  it('steps over month and year ends both ways', () => {
    expect(addDays('2025-02-28', 1)).toBe('2025-03-01')
    expect(addDays('2024-02-28', 1)).toBe('2024-02-29')
    expect(addDays('2025-01-06', -7)).toBe('2024-12-30')
    expect(addDays('nonsense', 1)).toBe('')
    expect(isDate('2024-02-29')).toBe(true)
    expect(isDate('2025-02-29')).toBe(false)
  })

  it('names the seven days from Monday', () => {
    const days = weekDays('2024-12-30')
    expect(days.map((d) => d.date)).toEqual([
      '2024-12-30', '2024-12-31', '2025-01-01', '2025-01-02', '2025-01-03', '2025-01-04', '2025-01-05',
    ])
    expect(days.map((d) => d.name)).toEqual(['周一', '周二', '周三', '周四', '周五', '周六', '周日'])
    expect(days[2].short).toBe('01-01')
    expect(weekDays('')).toEqual([])
  })
})

describe('groupByDay', () => {
  it('keeps the order received under each day and drops other days', () => {
    const days = weekDays('2025-03-03')
    const rows = [
      { orderNo: 'A', installDate: '2025-03-03' },
      { orderNo: 'B', installDate: '2025-03-09' },
      { orderNo: 'C', installDate: '2025-03-03' },
      { orderNo: 'X', installDate: '2025-03-10' },
    ]
    const grouped = groupByDay(days, rows)
    expect(grouped).toHaveLength(7)
    expect(grouped[0].installations.map((r) => r.orderNo)).toEqual(['A', 'C'])
    expect(grouped[6].installations.map((r) => r.orderNo)).toEqual(['B'])
    expect(grouped.slice(1, 6).every((d) => d.installations.length === 0)).toBe(true)
    expect(groupByDay(days, undefined).every((d) => d.installations.length === 0)).toBe(true)
  })
})
