// Deposits, overpayments, credit limits and the aging tab against the real backend, on a fixed day
// (2025-06-15 in the page and in the backend): a 50 % deposit worked out from the quote and shown
// on the order, the questions before an overpayment and before an order past the credit limit,
// and the aging tab with its customer rows, its orders and its export read back with openpyxl.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const path = require('node:path')
const { startHarness } = require('./harness.js')

let h
let page
const ids = {}

const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3'
const readWorkbook = (file) =>
  JSON.parse(execFileSync(python, [path.join(__dirname, '../unit/xlsx_read.py'), file], { encoding: 'utf8' }))

const order = (customerId, projectName, price, orderDate, dueDate) =>
  h.saved('SaveOrder', {
    customerId,
    projectName,
    orderDate,
    dueDate,
    bom: [{ materialId: 0, materialName: '喷绘布', qty: 1, price }],
  })

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.setClock('2025-06-15 10:00:00')
  await h.context.clock.setFixedTime(new Date(2025, 5, 15, 10, 0, 0))
  await h.createAdminAndLogin(page)
  ids.customer = await h.saved('SaveCustomer', { name: '远航装饰', category: '工程', creditLimit: 2000 })
  ids.late = await order(ids.customer, '门头招牌', 1326, '2025-04-20', '2025-05-01')
  ids.ahead = await order(ids.customer, '楼顶大字', 500, '2025-06-01', '2025-06-30')
  ids.fresh = await order(ids.customer, '展厅形象墙', 1500, '2025-06-10', '2025-07-10')
})

after(async () => {
  if (h) await h.setClock('')
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })
async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}

test('a 50 % deposit is worked out from the quote and shows on the order and in the list', async () => {
  await open(`/orders/${ids.late}/payment`)
  await page.locator('.order-summary .quote', { hasText: '¥1,326.00' }).waitFor()
  await page.locator('select[name=kind]').selectOption('定金')
  await h.afterAnswer(page, 'CheckPayment', () => page.locator('input[name=depositPercent]').fill('50'))
  assert.equal(await page.locator('input[name=amount]').inputValue(), '663')
  await h.screenshot(page, 'deposits-payment-form')
  await page.getByRole('button', { name: '保存收款' }).click()
  await toast('收款已登记').waitFor()
  await page.waitForURL((u) => u.hash === `#/orders/${ids.late}`)
  await page.locator('.summary-bar .deposit', { hasText: '¥663.00' }).waitFor()
  await page.locator('.summary-bar .due', { hasText: '¥663.00' }).waitFor()
  assert.match(await page.locator('.payments-card tbody tr').first().innerText(), /¥663\.00[\s\S]*定金/)
  assert.equal(await page.locator('.status-tag').innerText(), '部分回款')

  await open('/orders')
  const row = page.locator('tr', { hasText: '门头招牌' })
  await row.locator('.deposit-note', { hasText: '定金 ¥663.00' }).waitFor()
  assert.equal(await page.locator('tr', { hasText: '楼顶大字' }).locator('.deposit-note').count(), 0)
  await h.screenshot(page, 'deposits-order-list')
})

test('a payment above the quote asks first, by how much, and is recorded when confirmed', async () => {
  await open('/payments?tab=records')
  await page.getByRole('button', { name: '登记收款' }).click()
  const form = page.locator('.inline-form')
  await h.pick(form.locator('.record-picker'), '楼顶大字', '楼顶大字')
  await form.locator('input[name=amount]').fill('600')
  await form.locator('select[name=kind]').selectOption('尾款')
  await form.getByRole('button', { name: '保存收款' }).click()
  const question = form.locator('.overpay-question')
  await question.waitFor()
  assert.match(await question.innerText(), /已收 ¥600\.00，超出报价 ¥500\.00 共 ¥100\.00/)
  assert.equal((await h.bridge('GetOrder', ids.ahead)).payments.length, 0, 'nothing is recorded before the answer')
  await h.screenshot(page, 'deposits-overpay-question')

  await question.getByRole('button', { name: '仍然登记' }).click()
  await toast('收款已登记').waitFor()
  const detail = await h.bridge('GetOrder', ids.ahead)
  assert.equal(detail.order.paidAmount, 600)
  assert.equal(detail.order.status, '已结清')
  await page.locator('.records-tab tbody tr', { hasText: '楼顶大字' }).locator('td', { hasText: '尾款' }).waitFor()
})

test('saving an order past the credit limit shows the figures and saves when confirmed', async () => {
  // Owed elsewhere: 663 on 门头招牌 (楼顶大字 is paid above its quote and sets nothing off);
  // this order adds its 1,500 once, although it is already stored.
  await open(`/orders/${ids.fresh}/edit`)
  await page.waitForFunction(() => document.querySelector('input[name=quoteAmount]')?.value === '1500.00')
  await page.getByRole('button', { name: '保存订单' }).click()
  const question = page.locator('.credit-question')
  await question.waitFor()
  assert.match(
    await question.innerText(),
    /信用额度 ¥2,000\.00：现有欠款 ¥663\.00，加上本单 ¥1,500\.00，共 ¥2,163\.00，超出额度 ¥163\.00/,
  )
  await h.screenshot(page, 'deposits-credit-question')
  await question.getByRole('button', { name: '取消' }).click()
  await question.waitFor({ state: 'detached' })

  await page.getByRole('button', { name: '保存订单' }).click()
  await page.locator('.credit-question').getByRole('button', { name: '仍然保存' }).click()
  await toast('订单已更新').waitFor()
  await page.waitForURL((u) => u.hash === `#/orders/${ids.fresh}`)
})

test('the aging tab splits what is owed by days past due, opens the orders and exports them', async () => {
  await open('/payments?tab=aging')
  const table = page.locator('.aging-table')
  const row = table.locator('tr.customer-row', { hasText: '远航装饰' })
  await row.waitFor()
  const cells = async (locator) => (await locator.locator('td').allInnerTexts()).map((t) => t.trim())
  assert.deepEqual((await table.locator('thead th').allInnerTexts()).map((t) => t.trim()), [
    '客户', '未到期', '1–30 天', '31–60 天', '61–90 天', '90 天以上', '合计欠款', '预收款', '操作',
  ])
  assert.deepEqual((await cells(row)).slice(0, 8), ['远航装饰', '¥1,500.00', '-', '¥663.00', '-', '-', '¥2,163.00', '¥100.00'])
  assert.deepEqual((await cells(table.locator('tr.totals-row'))).slice(0, 8), [
    '合计', '¥1,500.00', '¥0.00', '¥663.00', '¥0.00', '¥0.00', '¥2,163.00', '¥100.00',
  ])

  await row.click()
  const orders = table.locator('tr.orders-row')
  await orders.waitFor()
  const groups = orders.locator('.bucket-group')
  assert.deepEqual(await groups.locator('.bucket-label').allInnerTexts(), ['未到期', '31–60 天', '多收（预收款）'])
  assert.match(await groups.nth(1).innerText(), /门头招牌[\s\S]*逾期 45 天[\s\S]*未收 ¥663\.00/)
  await h.screenshot(page, 'deposits-aging-tab')

  // A day before the deposit: the whole quote was owed, and 45 days became 31.
  await page.locator('input[name=asOf]').fill('2025-06-01')
  await page.locator('input[name=asOf]').dispatchEvent('change')
  await table.locator('tr.customer-row', { hasText: '¥1,326.00' }).waitFor()

  const file = path.join(h.dataDir, 'aging-export')
  await h.queueDialog({ path: file })
  await h.afterAnswer(page, 'ExportAging', () => page.getByRole('button', { name: '导出账龄表' }).click())
  await toast('已导出：' + file + '.xlsx').waitFor()
  const wb = readWorkbook(file + '.xlsx')
  assert.deepEqual(wb.sheets, ['账龄分析', '订单明细'])
  const sheet = wb.sheet['账龄分析'].cells
  assert.equal(sheet.A1.v, '客户（截至 2025-06-01）')
  assert.deepEqual(['A2', 'B2', 'D2', 'G2'].map((c) => sheet[c].v), ['远航装饰', 500, 1326, 1826])
  assert.deepEqual(['A3', 'B3', 'D3', 'G3'].map((c) => sheet[c].v), ['合计', 500, 1326, 1826])
  assert.equal(sheet.G3.fmt, '#,##0.00')
})

test('an administrator changes the bucket edges and the tab follows them', async () => {
  await open('/settings')
  await page.getByRole('button', { name: '参数设置' }).click()
  const card = page.locator('.aging-edges-card')
  // The card shows the stored edges once they arrive; typing before that would be overwritten.
  await page.waitForFunction(() => document.querySelector('.aging-edges-card input[name=agingFirst]')?.value === '30')
  await card.locator('input[name=agingFirst]').fill('40')
  await card.locator('input[name=agingSecond]').fill('30')
  await card.locator('.field-error', { hasText: '账龄分段天数需逐段递增' }).waitFor()
  await card.locator('input[name=agingSecond]').fill('70')
  await card.locator('input[name=agingThird]').fill('100')
  await card.getByRole('button', { name: '保存分段' }).click()
  await toast('账龄分段已保存').waitFor()

  await open('/payments?tab=aging')
  const row = page.locator('.aging-table tr.customer-row', { hasText: '远航装饰' })
  await row.waitFor()
  assert.deepEqual((await page.locator('.aging-table thead th').allInnerTexts()).slice(1, 6), [
    '未到期', '1–40 天', '41–70 天', '71–100 天', '100 天以上',
  ])
  // 45 days past due is in the second bucket now.
  assert.equal((await row.locator('td').nth(3).innerText()).trim(), '¥663.00')
})
