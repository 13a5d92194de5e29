// Due-date reminders of the receivables: days left from today's local midnight to the due date's.
import { dueText } from './format.js'

const DAY_MS = 24 * 60 * 60 * 1000

// A "YYYY-MM-DD" text (anything after the date is ignored) as the local midnight of that day, or
// null when the text is no real calendar date.
export function localMidnight(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(text ?? '').trim())
  if (!m) return null
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])]
  const date = new Date(y, mo - 1, d)
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return null
  return date
}

// Rounded because a day across a daylight-saving change is 23 or 25 hours long.
export function daysLeft(dueDate, now = new Date()) {
  const due = localMidnight(dueDate)
  if (!due) return null
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate())
  return Math.round((due - start) / DAY_MS)
}

// Overdue is red, the last three days orange, anything further grey. The reminder-days setting
// does not change the colour. null means the order has no usable due date.
export function reminderTag(dueDate, now = new Date()) {
  const days = daysLeft(dueDate, now)
  if (days === null) return null
  const color = days < 0 ? 'red' : days <= 3 ? 'orange' : 'gray'
  return { days, text: dueText(days), color }
}
