// Small calculations of the finance screen, kept apart from the screen so they can be tested.
import { numberOrZero } from './numberInput.js'

export const FINANCE_TABS = ['income', 'expense', 'salary', 'profit']

// The tab a route query asks for; anything else opens the income tab.
export function financeTab(query) {
  return FINANCE_TABS.includes(query) ? query : 'income'
}

// What the salary sheet will pay, shown while the form is filled in; the backend computes the
// stored figure itself.
export function salaryPreview(base, commission, deduction) {
  return numberOrZero(base) + numberOrZero(commission) - numberOrZero(deduction)
}

const MONTH = /^(\d{4})-(\d{2})$/

// { year, month } of a YYYY-MM key, or null when the text is not one.
export function parseMonth(text) {
  const m = MONTH.exec(String(text ?? ''))
  if (!m) return null
  const year = Number(m[1])
  const month = Number(m[2])
  if (month < 1 || month > 12) return null
  return { year, month }
}

export function monthKey(year, month) {
  return String(year).padStart(4, '0') + '-' + String(month).padStart(2, '0')
}

// The month `delta` months after `text` (before it for a negative delta); a text that is not a
// month key is answered unchanged.
export function shiftMonth(text, delta) {
  const p = parseMonth(text)
  if (!p) return text
  const index = p.year * 12 + (p.month - 1) + delta
  return monthKey(Math.floor(index / 12), (index % 12) + 1)
}

// How the cards name the month shown: "本月" for the current one, else "2025年2月".
export function monthWord(month, current) {
  if (!month || month === current) return '本月'
  const [y, m] = month.split('-')
  return `${y}年${Number(m)}月`
}

// A new entry's date: today while today lies in the month shown, else that month's first day, so
// what is entered stays in view.
export function entryDate(month, todayText) {
  if (!month || todayText.startsWith(month + '-')) return todayText
  return month + '-01'
}
