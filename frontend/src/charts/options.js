// What the charts draw, as plain data: the library's options built from our figures, so the
// numbers, labels and hover texts can be checked without drawing anything.
import { money } from '../format.js'
import { numberOrZero } from '../numberInput.js'

// The figure cards' own colours: green for income, red for expense; the profit line in the brand blue.
export const CHART_COLORS = { income: '#00892a', expense: '#f53f3f', profit: '#165dff' }
const PALETTE = ['#165dff', '#ff7d00', '#00b42a', '#f53f3f', '#722ed1', '#14c9c9', '#f7ba1e', '#86909c']

const FONT = '"Microsoft YaHei", "微软雅黑", "PingFang SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei", system-ui, sans-serif'

// "2025-03" reads 3月; January carries its year, so a year that crosses a new year stays clear.
export function monthTick(month) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(month ?? ''))
  if (!m) return String(month ?? '')
  const n = Number(m[2])
  return n === 1 ? `${m[1]}年1月` : `${n}月`
}

export function monthTitle(month) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(month ?? ''))
  return m ? `${m[1]}年${Number(m[2])}月` : String(month ?? '')
}

// An axis figure in 万 once it is large, so the labels stay short: 12000 → 1.2万.
export function axisMoney(v) {
  const n = numberOrZero(v)
  if (Math.abs(n) >= 10000) return `${Number((n / 10000).toFixed(1))}万`
  return String(Number(n.toFixed(2)))
}

// True when there is something to draw: some figure is not zero.
export function hasFigures(values) {
  return Array.isArray(values) && values.some((v) => numberOrZero(v) !== 0)
}

// The hover box of one month: its title and one "name ¥amount" line per series.
export function tooltipLines(title, items) {
  return [title, ...items.map((i) => `${i.name} ${money(i.value)}`)]
}

function escapeText(s) {
  return String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

// The hover box as the library wants it (HTML); every text escaped, names are the user's own.
function tooltipHtml(title, items) {
  const [head, ...lines] = tooltipLines(title, items)
  return [
    `<b>${escapeText(head)}</b>`,
    ...lines.map((line, i) => `${items[i].marker || ''}${escapeText(line)}`),
  ].join('<br>')
}

const baseText = { fontFamily: FONT, color: '#4e5969' }

// Income, expense and profit of each month of the year overview: bars for the first two, a line
// for the profit.
export function yearOption(months) {
  const list = Array.isArray(months) ? months : []
  const series = [
    { key: 'income', name: '收入', type: 'bar' },
    { key: 'expense', name: '支出', type: 'bar' },
    { key: 'profit', name: '利润', type: 'line' },
  ]
  return {
    textStyle: baseText,
    // The description for screen readers names every month's figure, not only the first ten.
    aria: { enabled: true, data: { maxCount: 12 } },
    color: series.map((s) => CHART_COLORS[s.key]),
    legend: { top: 0, textStyle: baseText },
    grid: { left: 8, right: 16, top: 36, bottom: 4, containLabel: true },
    tooltip: {
      trigger: 'axis',
      axisPointer: { type: 'shadow' },
      formatter: (params) => {
        const ps = Array.isArray(params) ? params : [params]
        const month = list[ps[0]?.dataIndex]?.month
        return tooltipHtml(
          monthTitle(month),
          ps.map((p) => ({ name: p.seriesName, value: p.value, marker: p.marker })),
        )
      },
    },
    xAxis: { type: 'category', data: list.map((m) => monthTick(m.month)), axisLabel: baseText },
    yAxis: { type: 'value', axisLabel: { ...baseText, formatter: axisMoney } },
    series: series.map((s) => ({
      name: s.name,
      type: s.type,
      data: list.map((m) => numberOrZero(m[s.key])),
      ...(s.type === 'bar' ? { barMaxWidth: 18 } : { smooth: false, symbolSize: 6 }),
    })),
  }
}

// Sums amounts by name in whole cents (no drift over many rows), largest first, ties by name.
export function sumByName(rows, nameOf, amountOf) {
  const cents = new Map()
  for (const r of Array.isArray(rows) ? rows : []) {
    const name = String(nameOf(r) ?? '')
    cents.set(name, (cents.get(name) ?? 0) + Math.round(numberOrZero(amountOf(r)) * 100))
  }
  return [...cents]
    .map(([name, c]) => ({ name, amount: c / 100 }))
    .sort((a, b) => b.amount - a.amount || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
}

// A month's expenses by type with its salary sheets as one more part 工资, and its income by
// source: the order payments as 订单收款, other income by its name. A part of the user's that
// bears the same name joins it.
export function monthShares(overview, expenses, incomes) {
  const o = overview || {}
  const expenseParts = sumByName(
    [...(Array.isArray(expenses) ? expenses : []), { type: '工资', amount: o.salaryExpense }],
    (e) => e.type,
    (e) => e.amount,
  )
  const incomeParts = sumByName(
    [{ name: '订单收款', amount: o.orderIncome }, ...(Array.isArray(incomes) ? incomes : [])],
    (i) => i.name,
    (i) => i.amount,
  )
  return { expenses: expenseParts, incomes: incomeParts }
}

// The `max` largest parts (the list comes largest first), the rest summed as one part 其余 so a
// ring stays readable; parts of 0 or less are dropped first.
export function topParts(parts, max) {
  const list = (Array.isArray(parts) ? parts : [])
    .map((p) => ({ name: String(p?.name ?? ''), amount: numberOrZero(p?.amount) }))
    .filter((p) => p.amount > 0)
    .sort((a, b) => b.amount - a.amount)
  if (list.length <= max) return list
  const rest = list.slice(max - 1).reduce((sum, p) => sum + Math.round(p.amount * 100), 0) / 100
  return [...list.slice(0, max - 1), { name: '其余', amount: rest }]
}

// One share chart (a ring): the parts of a whole, e.g. the month's expenses by type. Parts of
// 0 are left out; the hover shows the amount and the share.
export function shareOption(title, parts) {
  const data = (Array.isArray(parts) ? parts : [])
    .map((p) => ({ name: String(p.name ?? ''), value: numberOrZero(p.amount) }))
    .filter((p) => p.value > 0)
  return {
    textStyle: baseText,
    aria: { enabled: true },
    color: PALETTE,
    tooltip: {
      trigger: 'item',
      formatter: (p) => tooltipHtml(title, [{ name: `${p.name}（${p.percent}%）`, value: p.value, marker: p.marker }]),
    },
    legend: { type: 'plain', bottom: 0, textStyle: baseText },
    series: [
      {
        name: title,
        type: 'pie',
        radius: ['42%', '68%'],
        center: ['50%', '44%'],
        avoidLabelOverlap: true,
        label: { show: true, formatter: '{b} {d}%', ...baseText },
        data,
      },
    ],
  }
}

// Not yet due in green, then ever warmer to the oldest bucket in red.
const AGING_COLORS = ['#00b42a', '#f7ba1e', '#ff7d00', '#f76560', '#cb2634']

// The aging buckets as bars, one colour per bucket; the hover names the bucket and its amount.
export function agingOption(labels, totals) {
  const names = Array.isArray(labels) ? labels.map((l) => String(l ?? '')) : []
  const values = names.map((_, i) => numberOrZero(Array.isArray(totals) ? totals[i] : 0))
  return {
    textStyle: baseText,
    aria: { enabled: true },
    grid: { left: 8, right: 16, top: 16, bottom: 4, containLabel: true },
    tooltip: {
      trigger: 'axis',
      axisPointer: { type: 'shadow' },
      formatter: (params) => {
        const p = (Array.isArray(params) ? params : [params])[0] || {}
        return tooltipHtml(names[p.dataIndex] ?? '', [{ name: '欠款', value: p.value, marker: p.marker }])
      },
    },
    xAxis: { type: 'category', data: names, axisLabel: baseText },
    yAxis: { type: 'value', axisLabel: { ...baseText, formatter: axisMoney } },
    series: [
      {
        name: '欠款',
        type: 'bar',
        barMaxWidth: 42,
        data: values.map((value, i) => ({
          value,
          itemStyle: { color: AGING_COLORS[Math.min(i, AGING_COLORS.length - 1)] },
        })),
      },
    ],
  }
}
