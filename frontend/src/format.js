// Display formats shared by the screens. Dates are the local calendar date.
import { numberOrZero } from './numberInput.js'

export function twoDigits(n) {
  return n < 10 ? '0' + n : String(n)
}

export function today() {
  const d = new Date()
  return [d.getFullYear(), twoDigits(d.getMonth() + 1), twoDigits(d.getDate())].join('-')
}

export function thisMonth() {
  return today().slice(0, 7)
}

const moneyDigits = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })

export function money(v) {
  const n = numberOrZero(v)
  if (n === 0) return '¥0.00'
  const digits = moneyDigits.format(Math.abs(n))
  // An amount that rounds to zero cents shows no minus sign.
  return '¥' + (n < 0 && digits !== '0.00' ? '-' : '') + digits
}

const countDigits = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 })

// A count as the screens show it, with thousands separators: 100000 → "100,000".
export function count(n) {
  return countDigits.format(Math.trunc(numberOrZero(n)))
}

const STATUS_COLORS = {
  未结款: 'gray',
  部分回款: 'orange',
  已开票未回款: 'blue',
  已结清: 'green',
  未开票: 'gray',
  已开票: 'blue',
}

export function statusColor(s) {
  return Object.hasOwn(STATUS_COLORS, s) ? STATUS_COLORS[s] : 'gray'
}

export function dueText(d) {
  if (d < 0) return '逾期 ' + Math.abs(d) + ' 天'
  if (d === 0) return '今天到期'
  return d + ' 天后到期'
}
