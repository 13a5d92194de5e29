// The payments screen against the real backend, on a fixed day (2025-03-05, in the page and in the
// backend): due-date reminders, the keyword shared by both tabs, the month filter and total, the
// inline payment form, the reminder-days setting and who may change it, and the statement export.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const path = require('node:path')
const { startHarness } = require('./harness.js')

let h
let page
const ids = {}

async function saved(op, record) {
  const res = await h.bridge(op, record)
  assert.equal(res.ok, true, `${op}: ${res.message}`)
  return res.id
}

const order = (customerId, projectName, dueDate, price) =>
  saved('SaveOrder', {
    customerId,
    projectName,
    dueDate,
    bom: [{ materialId: ids.board, materialName: 'PVC板', qty: 1, price }],
  })
const payment = (orderId, amount, payDate) => saved('SavePayment', { orderId, amount, payDate, method: '微信', invoiceFlag: '未开票' })

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.setClock('2025-03-05 10:00:00')
  await h.context.clock.setFixedTime(new Date(2025, 2, 5, 10, 0, 0))
  await h.createAdminAndLogin(page)
  const hills = await saved('SaveCustomer', { name: '远山物流', category: '工程' })
  const grove = await saved('SaveCustomer', { name: '青禾花店', category: '零售' })
  ids.board = await saved('SaveMaterial', { name: 'PVC板', materialName: 'PVC', category: '板材', spec: '3mm', unit: '张' })
  ids.threeDays = await order(hills, '仓库指示牌', '2025-03-08', 300)
  ids.fourDays = await order(hills, '门口灯箱', '2025-03-09', 500)
  ids.yesterday = await order(grove, '花店橱窗贴', '2025-03-04', 200)
  ids.noDate = await order(grove, '花架标牌', '', 80)
  await payment(ids.fourDays, 100, '2025-03-01')
  await payment(ids.yesterday, 50, '2025-02-20')
  await payment(ids.noDate, 30, '2025-03-03')
})

after(async () => {
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })
// A full load, so no screen state carries over from the test before.
async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}
const waitForHash = (re) => page.waitForURL((u) => re.test(u.hash))
const dueRows = () => page.locator('.due-tab tbody tr')
const recordRows = () => page.locator('.records-tab tbody tr')
const dueRow = (project) => page.locator('.due-tab tbody tr', { hasText: project })
const tab = (name) => page.locator('.tabs .tab', { hasText: name })
const texts = (locator) => locator.allInnerTexts().then((l) => l.map((s) => s.trim()))

async function reminderOf(project) {
  const cell = dueRow(project).locator('td.reminder')
  const tag = cell.locator('.tag')
  if (!(await tag.count())) return { text: (await cell.innerText()).trim(), color: null }
  const cls = await tag.getAttribute('class')
  return { text: (await tag.innerText()).trim(), color: ['red', 'orange', 'gray'].find((c) => cls.split(' ').includes(c)) }
}

test('the due-date reminders count days from today', async () => {
  await open('/payments')
  await dueRow('花架标牌').waitFor()
  // The reminder days come in after the rows.
  await h.answered(page, 'GetReminderDays')
  assert.ok((await tab('欠款明细').getAttribute('class')).includes('active'))
  assert.deepEqual(await texts(dueRows().locator('td:nth-child(3)')), ['花架标牌', '花店橱窗贴', '门口灯箱', '仓库指示牌'])
  const cases = [
    ['仓库指示牌', { text: '3 天后到期', color: 'orange' }],
    ['门口灯箱', { text: '4 天后到期', color: 'gray' }],
    ['花店橱窗贴', { text: '逾期 1 天', color: 'red' }],
    ['花架标牌', { text: '未设置', color: null }],
  ]
  for (const [project, expected] of cases) assert.deepEqual(await reminderOf(project), expected, project)
  assert.match(await dueRow('门口灯箱').innerText(), /¥500\.00\s+¥100\.00\s+¥400\.00\s+部分回款\s+2025-03-09/)
  assert.equal(await page.locator('input[name=reminderDays]').inputValue(), '7')
  await h.screenshot(page, 'payments-receivables')

  await dueRow('仓库指示牌').getByRole('button', { name: '收款' }).click()
  await waitForHash(new RegExp(`^#/orders/${ids.threeDays}/payment$`))
  await page.goBack()
  await dueRow('仓库指示牌').getByRole('button', { name: '详情' }).click()
  await waitForHash(new RegExp(`^#/orders/${ids.threeDays}$`))
})

test('the keyword typed on one tab filters the other', async () => {
  await open('/payments')
  await dueRow('花架标牌').waitFor()
  await page.locator('.due-tab input.search').fill('  远山 ')
  await page.locator('.due-tab input.search').press('Enter')
  await page.waitForFunction(() => document.querySelectorAll('.due-tab tbody tr').length === 2)
  assert.deepEqual(await texts(dueRows().locator('td:nth-child(2)')), ['远山物流', '远山物流'])

  await tab('收款记录').click()
  await page.locator('.records-tab').waitFor()
  assert.equal(await page.locator('.records-tab input.search').inputValue(), '远山')
  await page.locator('.records-tab tbody tr', { hasText: '门口灯箱' }).waitFor()
  assert.equal(await recordRows().count(), 1)

  await page.locator('.records-tab input.search').fill('青禾')
  await page.locator('.records-tab input.search').press('Enter')
  await page.locator('.records-tab tbody tr', { hasText: '花架标牌' }).waitFor()
  assert.equal(await recordRows().count(), 1)
  await tab('欠款明细').click()
  await page.waitForFunction(() => [...document.querySelectorAll('.due-tab tbody tr td:nth-child(2)')].map((td) => td.textContent.trim()).join() === '青禾花店,青禾花店')
  assert.equal(await page.locator('.due-tab input.search').inputValue(), '青禾')
})

test('tab=records opens the month view; an empty month lists everything', async () => {
  await open('/payments?tab=records')
  await page.locator('.records-tab tbody tr', { hasText: '花架标牌' }).waitFor()
  assert.ok((await tab('收款记录').getAttribute('class')).includes('active'))
  assert.equal(await page.locator('input[name=month]').inputValue(), '2025-03')
  assert.deepEqual(await texts(recordRows().locator('td:nth-child(4)')), ['花架标牌', '门口灯箱'])
  assert.equal((await page.locator('.records-total b').innerText()).trim(), '¥130.00')

  const monthPicker = page.locator('.records-tab .month-picker')
  assert.equal((await monthPicker.locator('.mp-field').innerText()).trim(), '2025-03')
  await h.pickMonth(monthPicker, '')
  assert.equal((await monthPicker.locator('.mp-field').innerText()).trim(), '全部月份')
  assert.equal(await page.locator('input[name=month]').inputValue(), '')
  await page.locator('.records-tab tbody tr', { hasText: '花店橱窗贴' }).waitFor()
  assert.equal(await recordRows().count(), 3)
  assert.equal((await page.locator('.records-total b').innerText()).trim(), '¥180.00')

  await h.pickMonth(monthPicker, '2024-12')
  assert.equal(await page.locator('input[name=month]').inputValue(), '2024-12')
  await page.getByText('暂无收款记录').waitFor()
  assert.equal((await page.locator('.records-total b').innerText()).trim(), '¥0.00')
})

test('the inline payment form and two-step deletion', async () => {
  await open('/payments?tab=records')
  await page.locator('.records-tab tbody tr', { hasText: '门口灯箱' }).waitFor()
  await page.getByRole('button', { name: '登记收款' }).click()
  const form = page.locator('.inline-form')
  await form.waitFor()
  const picker = form.locator('.record-picker')
  assert.equal(await form.locator('input[name=orderId]').inputValue(), '0')
  assert.equal(await form.locator('input[name=payDate]').inputValue(), '2025-03-05')
  assert.equal((await picker.locator('.picker-choice').innerText()).trim(), '请选择订单')
  // The box offers the newest orders before anything is typed.
  await picker.locator('input.picker-search').focus()
  await picker.locator('.picker-option').first().waitFor()
  const labels = await picker.locator('.picker-option').allTextContents()
  assert.ok(labels.some((l) => /^AD20250305\d{3} · 远山物流 · 仓库指示牌$/.test(l.trim())), labels.join('|'))
  await picker.locator('input.picker-search').blur()
  await picker.locator('.picker-list').waitFor({ state: 'detached' })

  await form.getByRole('button', { name: '保存收款' }).click()
  await toast('请选择对应订单').waitFor()
  await h.pick(picker, '仓库', '仓库指示牌')
  assert.equal(await form.locator('input[name=orderId]').inputValue(), String(ids.threeDays))
  assert.match(await picker.locator('.picker-choice').innerText(), /^AD20250305\d{3} · 远山物流 · 仓库指示牌/)
  assert.equal(await form.locator('input[name=amount]').inputValue(), '300')
  await form.locator('input[name=amount]').fill('0')
  await form.getByRole('button', { name: '保存收款' }).click()
  await toast('请输入收款金额').waitFor()
  await form.locator('input[name=amount]').fill('120')
  await form.locator('select[name=method]').selectOption('支付宝')
  await form.locator('select[name=invoiceFlag]').selectOption('已开票')
  await form.locator('input[name=remark]').fill(' 首款 ')
  await h.screenshot(page, 'payments-records-inline-form')
  await form.getByRole('button', { name: '保存收款' }).click()
  await toast('收款已登记').waitFor()
  await form.waitFor({ state: 'detached' })
  const added = page.locator('.records-tab tbody tr', { hasText: '仓库指示牌' })
  await added.waitFor()
  assert.match(await added.innerText(), /2025-03-05\s+AD\d+\s+远山物流\s+仓库指示牌\s+¥120\.00\s+支付宝\s+已开票\s+首款/)
  assert.equal((await page.locator('.records-total b').innerText()).trim(), '¥250.00')

  // The choices were reloaded, so the order's amount owed is the new one.
  await page.getByRole('button', { name: '登记收款' }).click()
  await h.pick(form.locator('.record-picker'), '仓库', '仓库指示牌')
  assert.equal(await form.locator('input[name=amount]').inputValue(), '180')
  await form.getByRole('button', { name: '取消' }).click()
  await form.waitFor({ state: 'detached' })

  await added.getByRole('button', { name: '删除' }).click()
  await added.getByRole('button', { name: '确认删除' }).click()
  await toast('收款记录已删除').waitFor()
  await added.waitFor({ state: 'detached' })
  assert.equal((await page.locator('.records-total b').innerText()).trim(), '¥130.00')
  const detail = await h.bridge('GetOrder', ids.threeDays)
  assert.equal(detail.order.status, '未结款')
  assert.equal(detail.order.invoiceStatus, '已开票')
})

test('the statement export answers with its path and stays quiet when cancelled', async () => {
  await open('/payments')
  await dueRow('花架标牌').waitFor()
  const file = path.join(h.dataDir, '对账单.xlsx')
  await h.queueDialog({ path: file })
  await page.getByRole('button', { name: '导出对账单' }).click()
  await toast('已导出：' + file).waitFor()
  await toast('已导出').waitFor({ state: 'detached' })

  await h.queueDialog({ cancel: true })
  await h.afterAnswer(page, 'ExportReceivables', () => page.getByRole('button', { name: '导出对账单' }).click())
  assert.equal(await page.locator('.toast').count(), 0)
})

test('the reminder days: range, and administrators only', async () => {
  // The tab fills the reminder days after its rows: type only once the screen has taken that answer.
  await open('/payments')
  await dueRow('花架标牌').waitFor()
  await h.answered(page, 'GetReminderDays')
  const days = page.locator('input[name=reminderDays]')
  await days.fill('120')
  await page.getByRole('button', { name: '保存', exact: true }).click()
  await toast('提醒天数需在 0-90 之间').waitFor()
  assert.equal(await h.bridge('GetReminderDays'), 7)
  await days.fill('10')
  await page.getByRole('button', { name: '保存', exact: true }).click()
  await toast('设置已保存').waitFor()
  assert.equal(await h.bridge('GetReminderDays'), 10)

  const user = await h.bridge('SaveUser', { id: 0, username: 'clerk', password: 'clerk123', displayName: '小李', role: 'user' })
  assert.equal(user.ok, true, user.message)
  await page.getByRole('button', { name: '退出' }).click()
  await waitForHash(/^#\/login/)
  await h.loginThroughUi(page, 'clerk', 'clerk123', '/payments')
  await dueRow('花架标牌').waitFor()
  await page.waitForFunction(() => document.querySelector('input[name=reminderDays]')?.value === '10')
  await days.fill('5')
  await page.getByRole('button', { name: '保存', exact: true }).click()
  await toast('仅管理员可执行该操作').waitFor()
  assert.equal(await h.bridge('GetReminderDays'), 10)
  assert.deepEqual(h.pageErrors, [])
})

test('a payment dated outside the month shown says where it went', async () => {
  await open('/payments?tab=records')
  await page.getByRole('button', { name: '登记收款' }).click()
  const form = page.locator('.inline-form')
  await h.pick(form.locator('.record-picker'), '仓库', '仓库指示牌')
  assert.equal(await form.locator('input[name=orderId]').inputValue(), String(ids.threeDays))
  await form.locator('input[name=amount]').fill('5')
  await form.locator('input[name=payDate]').fill('2025-04-02')
  await form.getByRole('button', { name: '保存收款' }).click()
  await toast('收款已登记到 2025-04（收款日期 2025-04-02），当前列表显示 2025-03').waitFor()
  await form.waitFor({ state: 'detached' })
  const april = (await h.bridge('ListPayments', '', '2025-04')).filter((p) => p.orderId === ids.threeDays)
  assert.deepEqual(april.map((p) => [p.payDate, p.amount]), [['2025-04-02', 5]])
  assert.equal((await h.bridge('DeletePayment', april[0].id)).ok, true)
})
