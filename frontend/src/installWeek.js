// The installation schedule's weeks: Monday to Sunday, dates as "YYYY-MM-DD" local calendar days.
import { twoDigits } from './format.js'

const DAY_NAMES = ['周一', '周二', '周三', '周四', '周五', '周六', '周日']

function parse(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date ?? ''))
  if (!m) return null
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
  // 2025-02-30 would roll into March: only real calendar days count.
  return d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]) ? d : null
}

function format(d) {
  return [d.getFullYear(), twoDigits(d.getMonth() + 1), twoDigits(d.getDate())].join('-')
}

export function isDate(date) {
  return parse(date) !== null
}

// The day `n` days after `date` (before it when negative); noon keeps daylight-saving shifts
// from moving the calendar day.
export function addDays(date, n) {
  const d = parse(date)
  if (!d) return ''
  d.setHours(12)
  d.setDate(d.getDate() + n)
  return format(d)
}

// The Monday of the week `date` falls in; '' when it is no date.
export function mondayOf(date) {
  const d = parse(date)
  if (!d) return ''
  return addDays(date, -((d.getDay() + 6) % 7))
}

// The seven days of the week that begins on `monday`, each with its name ("周一") and its
// month and day ("03-03").
export function weekDays(monday) {
  if (!isDate(monday)) return []
  return DAY_NAMES.map((name, i) => {
    const date = addDays(monday, i)
    return { date, name, short: date.slice(5) }
  })
}

// The installations grouped under the days of the week, in the order received (the backend's
// date and time order); an installation on no day of the week is left out.
export function groupByDay(days, installations) {
  const byDate = new Map(days.map((d) => [d.date, { ...d, installations: [] }]))
  for (const item of installations || []) byDate.get(item.installDate)?.installations.push(item)
  return [...byDate.values()]
}
