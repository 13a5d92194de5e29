import { describe, expect, it } from 'vitest'
import {
  agingOption,
  axisMoney,
  hasFigures,
  monthShares,
  monthTick,
  monthTitle,
  shareOption,
  tooltipLines,
  topParts,
  yearOption,
} from '../../frontend/src/charts/options.js'

describe('month texts', () => {
  it.each([
    ['2025-03', '3月', '2025年3月'],
    ['2025-01', '2025年1月', '2025年1月'],
    ['2024-12', '12月', '2024年12月'],
    ['2025-3', '2025-3', '2025-3'],
    ['', '', ''],
    [null, '', ''],
  ])('%s reads %s on the axis and %s as a title', (month, tick, title) => {
    expect(monthTick(month)).toBe(tick)
    expect(monthTitle(month)).toBe(title)
  })
})

describe('axisMoney', () => {
  it.each([
    [0, '0'],
    [2000, '2000'],
    [9999.5, '9999.5'],
    [10000, '1万'],
    [12345, '1.2万'],
    [-25000, '-2.5万'],
    ['', '0'],
  ])('%s → %s', (v, want) => expect(axisMoney(v)).toBe(want))
})

describe('hasFigures', () => {
  it.each([
    [[0, 0, 0], false],
    [[0, -0.01, 0], true],
    [[], false],
    [null, false],
    [['', null, undefined], false],
    [[0, '5'], true],
  ])('%j → %s', (values, want) => expect(hasFigures(values)).toBe(want))
})

describe('hover texts', () => {
  it('shows every amount in yuan with two decimals', () => {
    expect(
      tooltipLines('2025年3月', [
        { name: '收入', value: 1234.5 },
        { name: '支出', value: 0 },
        { name: '利润', value: -0.004 },
      ]),
    ).toEqual(['2025年3月', '收入 ¥1,234.50', '支出 ¥0.00', '利润 ¥0.00'])
  })

  it('escapes the names the user typed in the hover box', () => {
    const option = shareOption('收入来源', [{ name: '<img src=x onerror=alert(1)>', amount: 10 }])
    const html = option.tooltip.formatter({ name: option.series[0].data[0].name, value: 10, percent: 100, marker: '' })
    expect(html).not.toContain('<img')
    expect(html).toContain('&#60;img src=x onerror=alert(1)&#62;（100%） ¥10.00')
  })
})

describe('yearOption', () => {
  const months = [
    { month: '2024-12', income: 100.5, expense: 20, profit: 80.5 },
    { month: '2025-01', income: 0, expense: 300, profit: -300 },
  ]

  it('puts each month on the axis and its three figures in the three series', () => {
    const o = yearOption(months)
    expect(o.xAxis.data).toEqual(['12月', '2025年1月'])
    expect(o.series.map((s) => [s.name, s.type, s.data])).toEqual([
      ['收入', 'bar', [100.5, 0]],
      ['支出', 'bar', [20, 300]],
      ['利润', 'line', [80.5, -300]],
    ])
  })

  it('titles the hover box with the month of the point under the pointer', () => {
    const html = yearOption(months).tooltip.formatter([
      { dataIndex: 1, seriesName: '收入', value: 0, marker: '' },
      { dataIndex: 1, seriesName: '利润', value: -300, marker: '' },
    ])
    expect(html).toBe('<b>2025年1月</b><br>收入 ¥0.00<br>利润 ¥-300.00')
  })

  it('draws nothing from an answer that is not a list', () => {
    const o = yearOption(undefined)
    expect(o.xAxis.data).toEqual([])
    expect(o.series.every((s) => s.data.length === 0)).toBe(true)
  })
})

describe('shareOption', () => {
  it('leaves out parts of nothing and reads amounts as numbers', () => {
    const o = shareOption('支出构成', [
      { name: '房租', amount: 1500 },
      { name: '水电', amount: 0 },
      { name: '工资', amount: '6000.5' },
      { name: '退款', amount: -20 },
    ])
    expect(o.series[0].data).toEqual([
      { name: '房租', value: 1500 },
      { name: '工资', value: 6000.5 },
    ])
  })
})

describe('monthShares', () => {
  const overview = { orderIncome: 3000, salaryExpense: 6000.5 }
  const expenses = [
    { type: '物料采购', amount: 0.1 },
    { type: '物料采购', amount: 0.2 },
    { type: '房租', amount: 1500 },
    { type: '工资', amount: 99.5 },
  ]
  const incomes = [
    { name: '材料转卖', amount: 200 },
    { name: '租赁', amount: 200 },
    { name: '订单收款', amount: 1 },
  ]

  it('sums expenses by type with the salaries, and income by source, in whole cents, largest first', () => {
    expect(monthShares(overview, expenses, incomes)).toEqual({
      expenses: [
        { name: '工资', amount: 6100 },
        { name: '房租', amount: 1500 },
        { name: '物料采购', amount: 0.3 },
      ],
      incomes: [
        { name: '订单收款', amount: 3001 },
        { name: '材料转卖', amount: 200 },
        { name: '租赁', amount: 200 },
      ],
    })
  })

  it('has only zero parts for a month with nothing, which the rings leave out', () => {
    const shares = monthShares({ orderIncome: 0, salaryExpense: 0 }, [], [])
    expect(topParts(shares.expenses, 8)).toEqual([])
    expect(topParts(shares.incomes, 8)).toEqual([])
    expect(monthShares(null, null, undefined).expenses).toEqual([{ name: '工资', amount: 0 }])
  })
})

describe('topParts', () => {
  it('keeps the largest and sums the rest as 其余', () => {
    const parts = [5, 1, 4, 0.1, 0.2, 3].map((amount, i) => ({ name: 'p' + i, amount }))
    expect(topParts(parts, 4)).toEqual([
      { name: 'p0', amount: 5 },
      { name: 'p2', amount: 4 },
      { name: 'p5', amount: 3 },
      { name: '其余', amount: 1.3 },
    ])
    expect(topParts(parts, 6)).toHaveLength(6)
    expect(topParts([{ name: 'a', amount: -1 }, { name: 'b', amount: 0 }], 4)).toEqual([])
  })
})

describe('agingOption', () => {
  const labels = ['未到期', '1–30 天', '31–60 天', '61–90 天', '90 天以上']

  it('puts one bar per bucket, coloured from not yet due to the oldest', () => {
    const o = agingOption(labels, [100, 0, 250.5, 0, 3000])
    expect(o.xAxis.data).toEqual(labels)
    expect(o.series[0].data.map((d) => d.value)).toEqual([100, 0, 250.5, 0, 3000])
    const colours = o.series[0].data.map((d) => d.itemStyle.color)
    expect(new Set(colours).size).toBe(5)
    expect(colours[0]).toBe('#00b42a')
    expect(colours[4]).toBe('#cb2634')
  })

  it('reads missing totals as 0 and names the bucket on hover in yuan', () => {
    const o = agingOption(labels.slice(0, 3), [12.5])
    expect(o.series[0].data.map((d) => d.value)).toEqual([12.5, 0, 0])
    expect(o.tooltip.formatter([{ dataIndex: 0, value: 12.5, marker: '' }])).toBe('<b>未到期</b><br>欠款 ¥12.50')
  })
})
