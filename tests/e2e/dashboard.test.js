// The home screen against the real backend: a fresh database, then a populated one with
// reminders on both sides of today, the shortcuts and the recent orders.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

const NOW = '2025-03-05 10:00:00'
const RED = 'rgb(245, 63, 63)'
const GREEN = 'rgb(0, 137, 42)'
const ORANGE = 'rgb(255, 125, 0)'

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

const stat = (key) => page.locator(`[data-stat=${key}] .stat-value`)
const colourOf = (locator) => locator.evaluate((el) => getComputedStyle(el).color)
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim()

async function ok(op, ...args) {
  const r = await h.bridge(op, ...args)
  assert.equal(r.ok, true, `${op}: ${r.message}`)
  return r
}

async function addOrder(customerId, projectName, quote, dueDate, orderDate = '2025-03-05') {
  const r = await ok('SaveOrder', {
    id: 0,
    orderNo: '',
    orderDate,
    customerId,
    projectName,
    dueDate,
    status: '未结款',
    invoiceStatus: '未开票',
    bom: [{ materialName: '铝板', qty: 1, price: quote }],
  })
  return r.id
}

// A fresh page load each time, so the screen mounts and loads again even from /dashboard. Resolves
// once the load has run to its end: the figures, then the reminder setting.
async function openDashboard() {
  await page.goto('about:blank')
  await page.goto(h.url('/dashboard'))
  await page.locator('.page-title', { hasText: '工作台首页' }).waitFor()
  await h.answered(page, 'GetReminderDays')
}

test('a fresh database shows six zero figures and both empty lists', async () => {
  await openDashboard()
  await page.locator('.reminder-card .note', { hasText: '到期前 7 天内回款' }).waitFor()
  assert.equal(await text(stat('todayOrders')), '0单')
  assert.equal(await text(stat('uninvoicedCount')), '0单')
  for (const key of ['receivableTotal', 'monthIncome', 'monthExpense', 'monthProfit']) {
    assert.equal(await text(stat(key)), '¥0.00', key)
  }
  assert.equal(await colourOf(stat('monthProfit')), GREEN)
  assert.equal(await text(page.locator('[data-stat=todayOrders] .stat-extra')), '今日报价合计 ¥0.00')
  await page.locator('.reminder-card .empty', { hasText: '暂无临近到期的回款提醒' }).waitFor()
  assert.equal(
    await text(page.locator('.recent-card tbody tr')),
    '暂无订单，点击右上角【新建订单】开始录入',
  )
  assert.equal(await text(page.locator('[data-count=customers]')), '0 位')
  assert.equal(await text(page.locator('[data-count=materials]')), '0 条')
  await h.screenshot(page, 'dashboard-fresh')
  assert.deepEqual(h.pageErrors, [])
})

test('a populated database', async (t) => {
  const customer = await ok('SaveCustomer', { name: '华联超市', category: '零售' })
  const overdue = await addOrder(customer.id, '门头招牌', 1000, '2025-03-04', '2025-02-01')
  const today = await addOrder(customer.id, '灯箱', 500, '2025-03-05')
  const soon = await addOrder(customer.id, '楼顶大字', 300, '2025-03-08')
  await addOrder(customer.id, '展架', 200, '2025-04-30')
  await ok('SavePayment', { id: 0, orderId: overdue, amount: 400, payDate: '2025-03-02', method: '微信', invoiceFlag: '未开票' })
  await ok('SaveExpense', { id: 0, type: '房租', orderId: 0, amount: 5000, expenseDate: '2025-03-01', remark: '' })

  await openDashboard()
  await page.locator('.reminder-item').first().waitFor()

  await t.test('the figures', async () => {
    assert.equal(await text(stat('todayOrders')), '3单')
    assert.equal(await text(page.locator('[data-stat=todayOrders] .stat-extra')), '今日报价合计 ¥1,000.00')
    assert.equal(await text(stat('receivableTotal')), '¥1,600.00')
    assert.equal(await colourOf(stat('receivableTotal')), RED)
    assert.equal(await text(stat('uninvoicedCount')), '4单')
    assert.equal(await text(stat('monthIncome')), '¥400.00')
    assert.equal(await text(stat('monthExpense')), '¥5,000.00')
    assert.equal(await text(stat('monthProfit')), '¥-4,600.00')
    assert.equal(await colourOf(stat('monthProfit')), RED, 'a loss is shown in red')
    assert.equal(await text(page.locator('[data-count=customers]')), '1 位')
  })

  await t.test('reminders, most overdue first, coloured by days left', async () => {
    const items = page.locator('.reminder-item')
    assert.equal(await items.count(), 3, 'the order due in 56 days is outside the 7-day window')
    const want = [
      ['华联超市 · 门头招牌', '¥600.00', '逾期 1 天', RED],
      ['华联超市 · 灯箱', '¥500.00', '今天到期', ORANGE],
      ['华联超市 · 楼顶大字', '¥300.00', '3 天后到期', ORANGE],
    ]
    for (let i = 0; i < want.length; i++) {
      const item = items.nth(i)
      assert.equal(await text(item.locator('.name')), want[i][0])
      assert.equal(await text(item.locator('.due-amount')), want[i][1])
      assert.equal(await text(item.locator('.due-text')), want[i][2])
      assert.equal(await colourOf(item.locator('.due-text')), want[i][3])
    }
    assert.match(await text(items.nth(0).locator('.meta')), /^AD\d{11,} · 约定回款日 2025-03-04$/)
  })

  await t.test('recent orders newest first', async () => {
    const rows = page.locator('.recent-card tbody tr')
    assert.equal(await rows.count(), 4)
    const first = await rows.first().locator('td').allInnerTexts()
    assert.deepEqual(first.slice(1, 6), ['华联超市', '展架', '¥200.00', '¥0.00', '未结款'])
    await h.screenshot(page, 'dashboard-populated')
  })

  await t.test('a row, the reminder button and the shortcuts open their screens', async () => {
    await page.locator('.recent-card tbody tr').nth(1).click()
    await page.waitForURL((u) => u.hash === `#/orders/${soon}`)
    await openDashboard()
    await page.locator('.reminder-item').nth(1).getByRole('button', { name: '收款' }).click()
    await page.waitForURL((u) => u.hash === `#/orders/${today}/payment`)
    await openDashboard()
    await page.locator('.quick-item', { hasText: '新增支出' }).click()
    await page.waitForURL((u) => u.hash === '#/finance?tab=expense')
    await page.locator('.tab.active', { hasText: '费用支出' }).waitFor()
    await page.locator('[data-card=expenses] tbody tr', { hasText: '房租' }).waitFor()
  })

  await t.test('a changed reminder window shows after 刷新数据', async () => {
    await openDashboard()
    await page.locator('.reminder-item').nth(2).waitFor()
    await ok('SaveSettings', { reminderDays: 2, logRetentionMonths: 3 })
    await h.afterAnswer(page, 'GetReminderDays', () => page.getByRole('button', { name: '刷新数据' }).click())
    await page.locator('.reminder-card .note', { hasText: '到期前 2 天内回款' }).waitFor()
    assert.equal(await page.locator('.reminder-item').count(), 2)
  })
})
