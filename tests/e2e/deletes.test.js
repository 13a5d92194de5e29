// Deleting asks with the thing named: the two-step delete of customers, materials, employees and
// orders names what goes, and an order with payments says what leaves the books with it.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

let h
let page
const ids = {}

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.createAdminAndLogin(page)
  ids.customer = await h.saved('SaveCustomer', { name: '星河餐饮', phone: '13800000001' })
  ids.spare = await h.saved('SaveCustomer', { name: '蓝湾书店' })
  ids.material = await h.saved('SaveMaterial', { name: '镀锌方管', spec: '40×40×1.2mm', category: '钢材' })
  await h.saved('SaveEmployee', { name: '王师傅', position: '安装工' })
  const bom = [{ materialName: '灯箱布', qty: 2, price: 300, amount: 600 }]
  ids.paid = await h.saved('SaveOrder', { customerId: ids.customer, projectName: '门头灯箱', bom })
  ids.unpaid = await h.saved('SaveOrder', { customerId: ids.customer, projectName: '室内导视', bom })
  await h.saved('SavePayment', { orderId: ids.paid, amount: 100, payDate: '2025-03-01' })
  await h.saved('SavePayment', { orderId: ids.paid, amount: 200.5, payDate: '2025-03-02' })
})

after(async () => {
  await h?.close()
})

async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}
const question = () => page.locator('.delete-question')

test('the question names what a delete removes, and goes with the confirmation', async () => {
  for (const [route, row, words] of [
    ['/customers', '蓝湾书店', ['删除客户「蓝湾书店」？']],
    ['/materials', '镀锌方管', ['删除物料「镀锌方管」（40×40×1.2mm）？']],
    ['/finance?tab=salary', '王师傅', ['删除员工「王师傅」？']],
    ['/orders', '室内导视', [/^删除订单 AD\d{11}（室内导视）？$/]],
  ]) {
    await open(route)
    const tr = page.locator('table.data tbody tr', { hasText: row })
    await tr.locator('button', { hasText: '删除' }).click()
    await question().waitFor()
    const lines = await question().locator('div').allTextContents()
    assert.equal(lines.length, words.length, route)
    words.forEach((want, i) => (typeof want === 'string' ? assert.equal(lines[i], want) : assert.match(lines[i], want)))
    // The bubble sits over the row's own buttons.
    const [bubble, button] = await Promise.all([question().boundingBox(), tr.locator('button', { hasText: '确认删除' }).boundingBox()])
    assert.ok(bubble.y + bubble.height <= button.y + 1 && bubble.x + bubble.width >= button.x, route)
    // Both buttons of the question fit in the row's cell.
    const cell = await tr.locator('td.actions').evaluate((td) => [td.scrollWidth, td.clientWidth])
    assert.ok(cell[0] <= cell[1], `${route}: ${cell}`)

    await tr.locator('button', { hasText: '取消' }).click()
    await question().waitFor({ state: 'detached' })
  }
})

test('deleting an order that has payments says how many and how much leave the books', async () => {
  await open('/orders')
  const tr = page.locator('table.data tbody tr', { hasText: '门头灯箱' })
  await tr.locator('button', { hasText: '删除' }).click()
  await question().locator('.delete-question-warning', { hasText: '该订单有 2 笔收款共 ¥300.50，将一并删除' }).waitFor()
  await h.screenshot(page, 'order-delete-warning')
  assert.equal(await tr.locator('button', { hasText: '确认删除' }).isEnabled(), true)

  // Asking about another order withdraws the first question and its warning.
  const other = page.locator('table.data tbody tr', { hasText: '室内导视' })
  await other.locator('button', { hasText: '删除' }).click()
  await h.idle(page)
  assert.equal(await question().count(), 1)
  assert.equal(await question().locator('.delete-question-warning').count(), 0)

  await tr.locator('button', { hasText: '删除' }).click()
  await question().locator('.delete-question-warning').waitFor()
  await tr.locator('button', { hasText: '确认删除' }).click()
  await page.locator('.toast', { hasText: '订单已删除' }).waitFor()
  await tr.waitFor({ state: 'detached' })
  assert.deepEqual(await h.bridge('ListPayments', '', ''), [])
})
