// Production against the real backend: the stage list's approval rule switched on in the
// settings, one order taken across the board from 接单 to 已完工 by its buttons and by dragging,
// stopped before making until the customer's approval of its proof (a picture uploaded through
// the dialog and shown as a thumbnail), and found again by the order list's stage filter.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const path = require('node:path')
const { startSignedIn } = require('./productionSteps.js')

const NOW = '2025-03-05 10:00:00'
const RED = 'rgb(245, 63, 63)'

let h
let page
let column, card, openBoard, standsAt, s

before(async () => {
  ;({ h, page, s } = await startSignedIn(NOW))
  ;({ column, card, openBoard, standsAt } = s)
})

after(async () => {
  await h?.close()
})

test('one order from 接单 to 已完工 across the board, with its proof approved first', async () => {
  const customerId = await h.saved('SaveCustomer', { name: '远山物流', phone: '13800000000' })
  const orderId = await h.saved('SaveOrder', {
    customerId,
    projectName: '仓库指示牌',
    orderDate: '2025-03-01',
    dueDate: '2025-03-04',
    designer: '小周',
    installer: '老陈',
    bom: [{ materialName: '铝塑板', qty: 2, price: 100 }],
  })
  const other = await h.saved('SaveOrder', { customerId, projectName: '门头灯箱', designer: '小李', dueDate: '2025-03-20' })
  const { order } = await h.bridge('GetOrder', orderId)
  const orderNo = order.orderNo

  // The rule, switched on by the administrator in the system parameters.
  await page.goto(h.url('/settings'))
  await page.locator('.settings-tabs .tab', { hasText: '参数设置' }).click()
  const settings = page.locator('.production-settings-card')
  await settings.locator('input[name=stage6]').waitFor()
  assert.equal(await settings.locator('input[name=stage1]').inputValue(), '接单')
  await settings.locator('input[name=proofRequired]').check()
  await h.afterAnswer(page, 'SaveProductionSettings', () => settings.getByRole('button', { name: '保存生产阶段' }).click())
  assert.equal((await h.bridge('GetProductionSettings')).proofRequired, true)

  await openBoard()
  // Every stage but the finishing one, each with its count; the order is due yesterday: red.
  assert.deepEqual(
    await page.locator('.column-stage').allInnerTexts(),
    ['接单', '设计', '待客户确认', '制作', '待安装'],
  )
  assert.equal(await column('接单').locator('.column-count').innerText(), '2')
  const mine = card(orderNo)
  assert.match(await mine.innerText(), /远山物流[\s\S]*2025-03-04[\s\S]*小周[\s\S]*老陈/)
  assert.equal(await mine.evaluate((el) => getComputedStyle(el).borderLeftColor), RED)
  assert.equal(await mine.locator('.tag.red', { hasText: '已逾期' }).count(), 1)
  assert.equal(await card((await h.bridge('GetOrder', other)).order.orderNo).locator('.tag.red').count(), 0)

  // The designer filter keeps this order alone.
  await h.afterAnswer(page, 'GetProductionBoard', () => page.locator('select[name=designer]').selectOption('小周'))
  assert.equal(await page.locator('.board-card').count(), 1)
  await h.afterAnswer(page, 'GetProductionBoard', () => page.getByRole('button', { name: '重置' }).click())
  assert.equal(await page.locator('.board-card').count(), 2)

  // On by the button, then dragged onto the next column.
  await h.afterAnswer(page, 'GetProductionBoard', () => mine.getByRole('button', { name: '设计 →' }).click())
  await standsAt(orderNo, '设计')
  await h.afterAnswer(page, 'GetProductionBoard', () => mine.dragTo(column('待客户确认')))
  await standsAt(orderNo, '待客户确认')
  await h.screenshot(page, 'production-board')

  // Making waits for the approval: the answer says why and the card stays.
  await mine.getByRole('button', { name: '制作 →' }).click()
  await page.locator('.toast', { hasText: '客户尚未确认设计稿' }).waitFor()
  await standsAt(orderNo, '待客户确认')

  // The order's detail: the proof uploaded through the open dialog, its thumbnail shown.
  await mine.locator('.card-no').click()
  await page.waitForURL((u) => u.hash === '#/orders/' + orderId)
  const production = page.locator('.production-card')
  await production.locator('.current-stage', { hasText: '待客户确认' }).waitFor()
  await page.locator('.title-line .stage-tag', { hasText: '待客户确认' }).waitFor()
  await s.uploadProof(path.join(h.dataDir, '..', '效果图.png'), [60, 40])
  const shown = (await h.dialogs()).at(-1)
  assert.equal(shown.title, '选择设计稿')
  assert.ok(shown.filters[0].patterns.includes('*.pdf'))
  // Nothing outside the attachments folder is served, however the address is written.
  for (const address of ['/attachments/..%2fhalvora.db', '/attachments/%2e%2e%2fhalvora.db', '/attachments/%2E%2E/halvora.db']) {
    const status = await page.evaluate((a) => fetch(a).then((r) => r.status), address)
    assert.equal(status, 404, address)
  }

  await s.confirmProof('周经理', '微信确认', '制作')
  await h.screenshot(page, 'production-order-detail')

  // Back on the board: on to 待安装, then finished, off the board.
  await openBoard()
  await standsAt(orderNo, '制作')
  await h.afterAnswer(page, 'GetProductionBoard', () => mine.getByRole('button', { name: '待安装 →' }).click())
  await standsAt(orderNo, '待安装')
  await h.afterAnswer(page, 'GetProductionBoard', () => mine.getByRole('button', { name: '已完工 →' }).click())
  assert.equal(await mine.count(), 0)

  const history = await h.bridge('GetOrderStages', orderId)
  assert.deepEqual(
    history.map((e) => e.stage),
    ['接单', '设计', '待客户确认', '制作', '待安装', '已完工'],
  )
  const logs = await h.bridge('ListLogs', { keyword: '订单进度：' + orderNo, limit: 50 })
  assert.ok(logs.some((l) => l.content === `订单进度：${orderNo} → 已完工` && l.actionType === '修改'))

  // The order list: the stage as a tag, and the stage filter.
  await page.goto(h.url('/orders'))
  await h.answered(page, 'PageOrders')
  await h.afterAnswer(page, 'PageOrders', () => page.locator('select[name=stageFilter]').selectOption('已完工'))
  const rows = page.locator('table.data tbody tr', { hasText: '仓库指示牌' })
  await rows.locator('.stage-tag', { hasText: '已完工' }).waitFor()
  assert.equal(await page.locator('table.data tbody tr', { hasText: '门头灯箱' }).count(), 0)
})
