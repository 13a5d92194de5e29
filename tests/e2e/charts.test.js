// The charts against the real backend: the dashboard's twelve months (empty, then drawn from the
// books, with the hover box in yuan), the finance screen's shares following the month picked,
// and the aging tab's buckets.
// The tests run in order: the second writes the books the later ones draw.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

const NOW = '2025-03-05 10:00:00'

let h
let page

before(async () => {
  h = await startHarness()
  await h.setClock(NOW)
  page = await h.newPage()
  await page.clock.setFixedTime(new Date('2025-03-05T10:00:00'))
  await h.createAdminAndLogin(page)
})

after(async () => {
  await h?.close()
})

const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim()

async function ok(op, ...args) {
  const r = await h.bridge(op, ...args)
  assert.equal(r.ok, true, `${op}: ${r.message}`)
  return r
}

async function openDashboard() {
  await page.goto('about:blank')
  await page.goto(h.url('/dashboard'))
  await page.locator('.page-title', { hasText: '工作台首页' }).waitFor()
  await h.answered(page, 'GetYearOverview')
}

const yearChart = () => page.locator('[data-card=year-chart] .chart-box')

// The labels the library drew under the month axis, left to right.
async function axisLabels(chart) {
  return chart.locator('svg text').evaluateAll((els) =>
    els
      .map((e) => ({ t: e.textContent, box: e.getBoundingClientRect() }))
      .filter((e) => /月$/.test(e.t))
      .sort((a, b) => a.box.x - b.box.x)
      .map((e) => e.t),
  )
}

test('a fresh database shows the year chart empty, with words instead of a blank drawing', async () => {
  await openDashboard()
  const chart = yearChart()
  await page.locator('[data-card=year-chart] [data-chart=empty]').waitFor()
  assert.match(await text(chart), /近 12 个月暂无收支记录/)
  assert.equal(await chart.locator('svg').count(), 0, 'no drawing is shown')
  assert.match(await text(page.locator('[data-card=year-chart] .note')), /^2024年4月 – 2025年3月/)
  assert.deepEqual(h.pageErrors, [])
})

test('the dashboard chart draws twelve months of the books', async (t) => {
  const customer = await ok('SaveCustomer', { name: '华联超市', category: '零售' })
  const order = await ok('SaveOrder', {
    id: 0,
    orderNo: '',
    orderDate: '2024-04-02',
    customerId: customer.id,
    projectName: '门头招牌',
    status: '未结款',
    invoiceStatus: '未开票',
    bom: [{ materialName: '铝板', qty: 1, price: 5000 }],
  })
  await ok('SavePayment', { id: 0, orderId: order.id, amount: 1000, payDate: '2024-04-10', method: '微信', invoiceFlag: '未开票' })
  await ok('SavePayment', { id: 0, orderId: order.id, amount: 400, payDate: '2025-03-02', method: '现金', invoiceFlag: '未开票' })
  await ok('SaveExpense', { id: 0, type: '房租', orderId: 0, amount: 300, expenseDate: '2024-09-01', remark: '' })
  await ok('SaveExpense', { id: 0, type: '运费', orderId: 0, amount: 50, expenseDate: '2025-03-01', remark: '' })
  await ok('SaveIncome', { id: 0, name: '材料转卖', amount: 250.5, incomeDate: '2024-12-20', remark: '' })
  await ok('SaveSalary', { id: 0, employeeId: 0, employeeName: '临时工', month: '2025-01', baseSalary: 4000, commission: 0, deduction: 0, payStatus: '已发放', remark: '' })
  // Outside the twelve months: not drawn.
  await ok('SaveExpense', { id: 0, type: '房租', orderId: 0, amount: 999, expenseDate: '2024-03-31', remark: '' })

  await openDashboard()
  const chart = yearChart()
  await page.locator('[data-card=year-chart] [data-chart=drawn] svg').waitFor()

  await t.test('twelve month labels, April last year to this March', async () => {
    await page.waitForFunction(
      () => document.querySelectorAll('[data-card=year-chart] svg text').length >= 12,
    )
    assert.deepEqual(await axisLabels(chart), [
      '4月', '5月', '6月', '7月', '8月', '9月', '10月', '11月', '12月', '2025年1月', '2月', '3月',
    ])
  })

  await t.test('the drawn series carry each month figure', async () => {
    // The library describes what it drew for screen readers; that description lists the data.
    const described = await chart.locator('[aria-label]').last().getAttribute('aria-label')
    const months = ['4月', '5月', '6月', '7月', '8月', '9月', '10月', '11月', '12月', '2025年1月', '2月', '3月']
    const series = described.split(/第\d+个系列/).slice(1)
    assert.equal(series.length, 3, described)
    for (const [i, name, values] of [
      [0, '收入', [1000, 0, 0, 0, 0, 0, 0, 0, 250.5, 0, 0, 400]],
      [1, '支出', [0, 0, 0, 0, 0, 300, 0, 0, 0, 4000, 0, 50]],
      [2, '利润', [1000, 0, 0, 0, 0, -300, 0, 0, 250.5, -4000, 0, 350]],
    ]) {
      assert.match(series[i], new RegExp(`表示${name}的`))
      // Each point reads "<month>的数据是<index>，<value>".
      const points = [...series[i].matchAll(/([^，；—]+)的数据是\d+，(-?[\d.]+)/g)].map((m) => [m[1], Number(m[2])])
      assert.deepEqual(points, months.map((m, k) => [m, values[k]]), name)
    }
  })

  await t.test('hovering a month shows its figures in yuan with two decimals', async () => {
    const label = chart.locator('svg text', { hasText: /^3月$/ })
    const box = await label.boundingBox()
    const area = await chart.boundingBox()
    await page.mouse.move(box.x + box.width / 2, area.y + area.height / 2)
    const tip = page.locator('[data-card=year-chart] div', { hasText: '2025年3月' }).last()
    await tip.waitFor()
    const shown = await text(tip)
    assert.match(shown, /收入 ¥400\.00/)
    assert.match(shown, /支出 ¥50\.00/)
    assert.match(shown, /利润 ¥350\.00/)
    await h.screenshot(page, 'dashboard-year-chart')
  })

  await t.test('leaving the dashboard disposes of the chart', async () => {
    const drawing = await page.locator('[data-card=year-chart] .chart-canvas').elementHandle()
    const instance = () => drawing.evaluate((el) => [el.getAttribute('_echarts_instance_'), el.querySelectorAll('svg').length])
    const [id, drawn] = await instance()
    assert.ok(id, 'the drawing belongs to a live chart')
    assert.equal(drawn, 1)
    await page.goto(h.url('/orders'))
    await page.locator('[data-card=year-chart]').waitFor({ state: 'detached' })
    // A disposed chart gives its element up: no instance id, no drawing left behind.
    assert.deepEqual(await instance(), ['', 0])
    assert.deepEqual(h.pageErrors, [])
  })
})

// What the library says it drew in a chart box, for screen readers.
const described = (box) => box.locator('[aria-label]').last().getAttribute('aria-label')

test('the finance screen shares the month out by expense type and income source', async () => {
  await page.goto('about:blank')
  await page.goto(h.url('/finance'))
  const expenses = page.locator('[data-chart-of=expenses] .chart-box')
  const incomes = page.locator('[data-chart-of=incomes] .chart-box')
  await expenses.locator('[data-chart=drawn] svg, svg').first().waitFor()
  await page.locator('[data-chart-of=incomes] [data-chart=drawn]').waitFor()
  await page.waitForFunction(() =>
    /运费/.test(document.querySelector('[data-chart-of=expenses] [aria-label*="运费"]')?.getAttribute('aria-label') || ''),
  )
  assert.match(await described(expenses), /运费的数据是(\d+，)?50(。|，|；|$)/)
  assert.match(await described(incomes), /订单收款的数据是(\d+，)?400(。|，|；|$)/)
  assert.match(await text(page.locator('[data-card=month-charts] .card-title')), /^本月收支构成/)

  // Back to December: other income only, and no expense at all.
  const picker = page.locator('.head-month')
  for (const month of ['2025-02', '2025-01', '2024-12']) {
    await h.afterAnswer(page, 'ListEmployees', () => picker.getByRole('button', { name: '上个月' }).click())
    await picker.locator('.mp-field', { hasText: month }).waitFor()
  }
  await page.locator('[data-chart-of=expenses] [data-chart=empty]', { hasText: '2024年12月暂无支出' }).waitFor()
  await page.waitForFunction(() =>
    /材料转卖/.test(document.querySelector('[data-chart-of=incomes] [aria-label*="材料转卖"]')?.getAttribute('aria-label') || ''),
  )
  const december = await described(incomes)
  assert.match(december, /材料转卖的数据是(\d+，)?250\.5(。|，|；|$)/)
  assert.doesNotMatch(december, /订单收款/, 'a source with nothing that month is left out')

  // January: the salary sheet is the month's one expense.
  await h.afterAnswer(page, 'ListEmployees', () => picker.getByRole('button', { name: '下个月' }).click())
  await page.waitForFunction(() =>
    /工资/.test(document.querySelector('[data-chart-of=expenses] [aria-label*="工资"]')?.getAttribute('aria-label') || ''),
  )
  assert.match(await described(expenses), /工资的数据是(\d+，)?4000(。|，|；|$)/)
  await page.locator('[data-chart-of=incomes] [data-chart=empty]', { hasText: '2025年1月暂无收入' }).waitFor()
  await h.screenshot(page, 'finance-month-charts')
  assert.deepEqual(h.pageErrors, [])
})

test('the aging tab draws its buckets as bars', async () => {
  await page.goto('about:blank')
  await page.goto(h.url('/payments?tab=aging'))
  const chart = page.locator('[data-card=aging-chart] .chart-box')
  await page.locator('[data-card=aging-chart] [data-chart=drawn] svg').waitFor()
  await page.waitForFunction(() =>
    /90 天以上/.test(document.querySelector('[data-card=aging-chart] [aria-label*="90 天以上"]')?.getAttribute('aria-label') || ''),
  )
  // The one order (no due date, so aged from its order of last April) owes 5000 − 1400.
  const said = await described(chart)
  const points = [...said.matchAll(/([^，；—]+)的数据是(?:\d+，)?(-?[\d.]+)/g)].map((m) => [m[1], Number(m[2])])
  assert.deepEqual(points, [['未到期', 0], ['1–30 天', 0], ['31–60 天', 0], ['61–90 天', 0], ['90 天以上', 3600]])
  assert.match(await text(page.locator('[data-card=aging-chart] .chart-head')), /截至 2025-03-05/)
  await h.screenshot(page, 'aging-chart')
  assert.deepEqual(h.pageErrors, [])
})
