// Long lists against the real backend: the screens draw a screenful of rows, fetch further pages
// while scrolling down to the last one, and show the count and money totals of the whole filtered
// list; the type-ahead pickers; and what a screen shows while its first answer is on its way or
// after it failed.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

const NOW = '2025-03-05 10:00:00'
const ORDERS = 230 // more than two pages of 100
const CUSTOMERS = 25 // more than one picker's 20 matches

let h
let page
const ids = { customers: [], orders: [] }

const moneyDigits = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })
const money = (v) => (v < 0 ? '¥-' : '¥') + moneyDigits.format(Math.abs(v))
const cents = (v) => Math.round(v * 100) / 100
const sumOf = (rows, key) => cents(rows.reduce((s, r) => s + r[key], 0))

const saved = (op, record) => h.saved(op, record)

before(async () => {
  h = await startHarness()
  await h.setClock(NOW)
  page = await h.newPage()
  await h.createAdminAndLogin(page)
  for (let i = 1; i <= CUSTOMERS; i++) {
    ids.customers.push(await saved('SaveCustomer', { name: `测试客户${String(i).padStart(2, '0')}`, category: '零售' }))
  }
  for (let i = 1; i <= ORDERS; i++) {
    const bom = [{ materialName: '灯箱布', qty: 1 + (i % 3), price: 10 + (i % 7) * 3.35 }]
    const customerId = ids.customers[i % CUSTOMERS]
    ids.orders.push(await saved('SaveOrder', { customerId, projectName: `项目${String(i).padStart(3, '0')}`, bom }))
  }
  for (let i = 0; i < ORDERS; i += 3) await saved('SavePayment', { orderId: ids.orders[i], amount: 5.5 + (i % 4) })
})

after(async () => {
  await h?.close()
})

const bodyRows = (scope) => page.locator(`${scope} table.data tbody tr`)
const sumText = (scope, cls) => page.locator(`${scope} .list-sums .${cls}`).innerText()

async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}

// Scrolls the table's own scroll area to its end, step by step as a person dragging down would.
async function scrollToEnd(scope) {
  const area = page.locator(`${scope} .vt-scroll`)
  for (;;) {
    const atEnd = await area.evaluate((el) => {
      el.scrollTop += el.clientHeight * 3
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2
    })
    if (atEnd) return
  }
}

test('the order list pages to its last row with the totals of the whole list', async () => {
  const all = await h.bridge('ListOrders', { keyword: '', status: '全部', customerId: 0 })
  assert.equal(all.length, ORDERS)
  const pages = []
  page.on('request', (r) => {
    if (r.url().endsWith('/bridge/PageOrders')) pages.push(r.postDataJSON()[0])
  })
  await open('/orders')
  await page.locator('tr', { hasText: all[0].projectName }).waitFor()
  await page.locator('.toolbar .count', { hasText: `共 ${ORDERS} 个订单` }).waitFor()
  assert.equal(await sumText('', 'sum-quote'), money(sumOf(all, 'quoteAmount')))
  assert.equal(await sumText('', 'sum-paid'), money(sumOf(all, 'paidAmount')))
  assert.equal(await sumText('', 'sum-due'), money(sumOf(all, 'dueAmount')))
  const drawn = await bodyRows('').count()
  assert.ok(drawn > 5 && drawn < 100, `${drawn} rows drawn of ${ORDERS}`)
  await h.screenshot(page, 'paging-orders-top')

  await scrollToEnd('')
  const last = all.at(-1)
  await page.locator('tr', { hasText: last.projectName }).waitFor()
  assert.match(await page.locator('tr', { hasText: last.projectName }).innerText(), new RegExp(last.orderNo))
  assert.ok(pages.some((p) => p.offset === 200 && p.limit === 100), JSON.stringify(pages))
  // Only the first answer carries the count and totals; pages fetched while scrolling leave them out.
  assert.ok(pages.filter((p) => p.offset > 0).every((p) => p.withTotals === false), JSON.stringify(pages))
  assert.ok((await bodyRows('').count()) < 100, 'rows scrolled past are no longer drawn')
  // The columns keep their widths while a row asks for its delete confirmation.
  const row = page.locator('tr', { hasText: last.projectName })
  const widths = () => page.locator('table.data thead th').evaluateAll((ths) => ths.map((th) => th.offsetWidth))
  const before = await widths()
  await row.getByRole('button', { name: '删除' }).click()
  await row.getByRole('button', { name: '确认删除' }).waitFor()
  assert.deepEqual(await widths(), before)
  await row.getByRole('button', { name: '取消' }).click()
  await h.screenshot(page, 'paging-orders-end')
})

test('a filter that matches nothing shows the empty text and no totals', async () => {
  await open('/orders')
  await page.locator('.toolbar .count', { hasText: `共 ${ORDERS} 个订单` }).waitFor()
  await page.locator('input.search').fill('无此订单')
  await page.locator('input.search').press('Enter')
  await page.getByText('暂无订单，点击右上角【新建订单】开始录入').waitFor()
  await page.locator('.toolbar .count', { hasText: '共 0 个订单' }).waitFor()
  assert.equal(await page.locator('.list-sums').count(), 0)

  // One customer's orders fit in one page: count and totals are those of that list.
  await page.locator('input.search').fill('测试客户07')
  await page.locator('input.search').press('Enter')
  const mine = await h.bridge('ListOrders', { keyword: '测试客户07', status: '全部', customerId: 0 })
  await page.locator('.toolbar .count', { hasText: `共 ${mine.length} 个订单` }).waitFor()
  assert.equal(await sumText('', 'sum-quote'), money(sumOf(mine, 'quoteAmount')))
})

test('the receivables show 合计欠款 of every order owing, and the payment records their total', async () => {
  const owing = await h.bridge('ListReceivables', { keyword: '', status: '全部', customerId: 0 })
  assert.ok(owing.length > 100)
  await open('/payments')
  await page.locator('.due-tab .list-sums .due-count', { hasText: `共 ${owing.length} 个订单` }).waitFor()
  assert.equal(await sumText('.due-tab', 'sum-due'), money(sumOf(owing, 'dueAmount')))
  await scrollToEnd('.due-tab')
  await page.locator('.due-tab tr', { hasText: owing.at(-1).projectName }).waitFor()

  const payments = await h.bridge('ListPayments', '', '')
  await open('/payments?tab=records')
  await h.pickMonth(page.locator('.records-tab .month-picker'), '')
  await page.locator('.records-count', { hasText: `共 ${payments.length} 笔` }).waitFor()
  assert.equal((await page.locator('.records-total b').innerText()).trim(), money(sumOf(payments, 'amount')))
})

test('the customer list and a customer ledger count and total everything', async () => {
  const customers = await h.bridge('ListCustomers', '', '')
  await open('/customers')
  await page.locator('.count', { hasText: `共 ${CUSTOMERS} 位客户` }).waitFor()
  assert.equal(await sumText('', 'sum-due'), money(sumOf(customers, 'totalDue')))

  const orders = await h.bridge('ListOrders', { keyword: '', status: '全部', customerId: ids.customers[3] })
  await open('/customers/' + ids.customers[3])
  await page.locator('.customer-orders tr', { hasText: orders[0].projectName }).waitFor()
  assert.equal(await bodyRows('.customer-orders').count(), orders.length)
  assert.match(await page.locator('.summary-bar').innerText(), new RegExp(`订单数\\s*${orders.length}`))
})

test('the pickers answer the first 20 matches as one types and show the choice in full', async () => {
  await open('/orders/new')
  const picker = page.locator('.record-picker[data-kind=customer]')
  await picker.locator('input.picker-search').fill('测试客户')
  await page.waitForFunction(() => document.querySelectorAll('.record-picker .picker-option').length === 20)
  // Newest first.
  assert.equal((await picker.locator('.picker-option').first().innerText()).trim(), `测试客户${CUSTOMERS}`)
  await picker.locator('input.picker-search').fill('测试客户0')
  await page.waitForFunction(() => document.querySelectorAll('.record-picker .picker-option').length === 9)
  await picker.locator('input.picker-search').fill('无此客户')
  await picker.locator('.picker-note', { hasText: '没有找到匹配的客户' }).waitFor()
  await h.pick(picker, '客户12', '测试客户12')
  assert.equal(await page.locator('input[name=customerId]').inputValue(), String(ids.customers[11]))
  assert.equal((await picker.locator('.picker-choice-text').innerText()).trim(), '测试客户12')

  // The payment form's order picker: a long project name is shown whole once chosen.
  const long = '一个名字很长很长的项目：商场中庭吊旗、门头发光字、楼层导视与停车场指示牌整体制作安装'
  const orderId = await saved('SaveOrder', { customerId: ids.customers[0], projectName: long, bom: [{ materialName: '灯箱布', qty: 1, price: 88 }] })
  await open('/payments?tab=records')
  await page.getByRole('button', { name: '登记收款' }).click()
  const orderPicker = page.locator('.inline-form .record-picker')
  await orderPicker.locator('input.picker-search').fill('项目00')
  await page.waitForFunction(() => document.querySelectorAll('.inline-form .picker-option').length === 9)
  await h.pick(orderPicker, '中庭吊旗', '中庭吊旗')
  assert.equal(await page.locator('input[name=orderId]').inputValue(), String(orderId))
  const choice = orderPicker.locator('.picker-choice-text')
  assert.match(await choice.innerText(), new RegExp(long))
  assert.equal(await choice.evaluate((el) => el.scrollWidth <= el.clientWidth + 1), true, 'no cut-off text')
  assert.equal(await page.locator('.inline-form input[name=amount]').inputValue(), '88')
  await h.screenshot(page, 'paging-order-picker')
  await saved('DeleteOrder', orderId)
})

const hold = (op) => h.hold(page, op)

test('until the first answer a screen says it is loading, never that it is empty', async () => {
  const release = await hold('PageOrders')
  await open('/orders')
  await page.locator('table.data td.loading', { hasText: '正在加载' }).waitFor()
  assert.equal(await page.getByText('暂无订单').count(), 0)
  assert.equal(await page.locator('.toolbar .count', { hasText: '共 0' }).count(), 0)
  await h.screenshot(page, 'paging-orders-loading')
  await release()
  await page.locator('.toolbar .count', { hasText: `共 ${ORDERS} 个订单` }).waitFor()
  assert.equal(await page.locator('td.loading').count(), 0)

  const releaseDue = await hold('PageReceivables')
  await open('/payments')
  await page.locator('.due-tab td.loading').waitFor()
  assert.equal(await page.getByText('暂无欠款订单，所有订单均已结清').count(), 0)
  await releaseDue()
  await page.locator('.due-tab .due-count').waitFor()

  const releaseDash = await hold('GetDashboardBrief')
  await open('/dashboard')
  await page.locator('.dash-loading').waitFor()
  assert.equal(await page.locator('.stat-value', { hasText: '¥0.00' }).count(), 0)
  assert.equal(await page.getByText('暂无临近到期的回款提醒').count(), 0)
  await h.screenshot(page, 'paging-dashboard-loading')
  await releaseDash()
  await page.locator('[data-stat=receivableTotal] .stat-value').waitFor()
  assert.equal(await page.locator('.dash-loading').count(), 0)
})

test('a failed first load shows its error in place, and 重试 loads again', async () => {
  await page.route('**/bridge/PageCustomers', (route) => route.fulfill({ json: { error: '数据库已锁定' } }))
  await open('/customers')
  await page.locator('td.load-error', { hasText: '数据库已锁定' }).waitFor()
  assert.equal(await page.getByText('暂无客户档案').count(), 0)
  await h.screenshot(page, 'paging-customers-failed')
  await page.unroute('**/bridge/PageCustomers')
  await page.locator('td.load-error').getByRole('button', { name: '重试' }).click()
  await page.locator('.count', { hasText: `共 ${CUSTOMERS} 位客户` }).waitFor()
  assert.equal(await page.locator('td.load-error').count(), 0)

  await page.route('**/bridge/GetDashboardBrief', (route) => route.fulfill({ json: { error: '数据库已锁定' } }))
  await open('/dashboard')
  await page.locator('.dash-error', { hasText: '数据库已锁定' }).waitFor()
  await page.unroute('**/bridge/GetDashboardBrief')
  await page.locator('.dash-error').getByRole('button', { name: '重试' }).click()
  await page.locator('[data-stat=todayOrders] .stat-value').waitFor()
  assert.equal(await page.locator('.dash-error').count(), 0)
})

test('the dashboard lists its first 50 reminders and links to exactly those receivables', async () => {
  // Every order due yesterday: all of them are reminders.
  for (const id of ids.orders.slice(0, 120)) {
    const detail = await h.bridge('GetOrder', id)
    const o = detail.order
    await saved('SaveOrder', { ...o, dueDate: '2025-03-04', bom: detail.bom })
  }
  const dash = await h.bridge('GetDashboard')
  assert.ok(dash.reminders.length > 50)
  await open('/dashboard')
  await page.locator('.reminder-count', { hasText: `共 ${dash.reminders.length} 条` }).waitFor()
  assert.equal(await page.locator('.reminder-item').count(), 50)
  const shown = await page.locator('.reminder-item .meta').allInnerTexts()
  assert.deepEqual(
    shown.map((t) => t.split(' · ')[0]),
    dash.reminders.slice(0, 50).map((r) => r.orderNo),
  )
  await page.locator('.reminder-all').click()
  await page.locator('.reminded-only').waitFor()
  await page.locator('.due-tab .due-count', { hasText: `共 ${dash.reminders.length} 个订单` }).waitFor()
  await h.screenshot(page, 'paging-reminded-receivables')
  await page.locator('.show-all-due').click()
  const owing = await h.bridge('ListReceivables', { keyword: '', status: '全部', customerId: 0 })
  await page.locator('.due-tab .due-count', { hasText: `共 ${owing.length} 个订单` }).waitFor()
})
