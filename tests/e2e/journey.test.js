// One order's whole way through the shop against the real backend: taken in the order form, moved
// across the board by its buttons and by dragging, its proof uploaded through the open dialog and
// approved by the customer, its installation scheduled in the order form for today — found on the
// dashboard's 今日安装 card, in the week's 安装排期 and on its board card — and finished off the board.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const path = require('node:path')
const { squash, startSignedIn } = require('./productionSteps.js')

// Wednesday: the week shown runs from Monday 3 to Sunday 9 March.
const NOW = '2025-03-05 10:00:00'

let h
let page
let s

before(async () => {
  ;({ h, page, s } = await startSignedIn(NOW))
  await h.saved('SaveCustomer', { name: '青禾茶饮', contact: '赵店长', phone: '13700000007', address: '中山路 12 号' })
})

after(async () => {
  await h?.setClock('')
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })

test('one order from 接单 to 已完工: proof approved, installed today, on the dashboard and in the week', async (t) => {
  const orderNo = 'JOB-0305'
  let orderId
  const mine = () => s.card(orderNo)

  await t.test('taken in the order form, it starts at the first stage', async () => {
    await s.open('/orders/new')
    // The form fills in a generated number first; the typed one must come after it.
    await page.waitForFunction(() => /^AD/.test(document.querySelector('input[name=orderNo]')?.value ?? ''))
    await page.locator('input[name=orderNo]').fill(orderNo)
    await h.pick(page.locator('.record-picker[data-kind=customer]'), '青禾', '青禾茶饮')
    await page.locator('input[name=projectName]').fill('奶茶店门头')
    await page.locator('input[name=dueDate]').fill('2025-03-12')
    await page.locator('input[name=designer]').fill('小周')
    await page.locator('button.save').click()
    await toast('订单已保存').waitFor()
    await page.waitForURL((u) => /^#\/orders\/\d+$/.test(u.hash))
    orderId = Number(new URL(page.url()).hash.split('/')[2])
    await page.locator('.title-line .stage-tag', { hasText: '接单' }).waitFor()
    assert.equal(squash(await page.locator('.install-info').innerText()).includes('未安排'), true)

    await s.openBoard()
    await s.standsAt(orderNo, '接单')
    assert.match(squash(await mine().innerText()), /奶茶店门头 青禾茶饮 交付 2025-03-12 设计 小周 · 安装 - 安装日期 -/)
  })

  await t.test('to design by its button, then dragged on to wait for the customer', async () => {
    await h.afterAnswer(page, 'GetProductionBoard', () => mine().getByRole('button', { name: '设计 →' }).click())
    await s.standsAt(orderNo, '设计')
    await h.afterAnswer(page, 'GetProductionBoard', () => mine().dragTo(s.column('待客户确认')))
    await s.standsAt(orderNo, '待客户确认')
  })

  await t.test('its proof uploaded and approved moves it on to making', async () => {
    await mine().locator('.card-no').click()
    await page.waitForURL((u) => u.hash === '#/orders/' + orderId)
    await page.locator('.production-card .current-stage', { hasText: '待客户确认' }).waitFor()
    await s.uploadProof(path.join(h.dataDir, '..', '门头效果图.png'))
    assert.equal((await h.dialogs()).at(-1).title, '选择设计稿')
    await s.confirmProof('赵店长', '到店看稿确认', '制作')
    await page.locator('.title-line .stage-tag', { hasText: '制作' }).waitFor()
    const proofs = await h.bridge('ListOrderProofs', orderId)
    assert.deepEqual(proofs.map((p) => [p.confirmedBy, p.note]), [['赵店长', '到店看稿确认']])
  })

  await t.test('made, it waits for installation, scheduled for today in the order form', async () => {
    await s.openBoard()
    await s.standsAt(orderNo, '制作')
    await h.afterAnswer(page, 'GetProductionBoard', () => mine().getByRole('button', { name: '待安装 →' }).click())
    await s.standsAt(orderNo, '待安装')

    await s.open(`/orders/${orderId}/edit`)
    await page.waitForFunction(() => document.querySelector('input[name=projectName]')?.value === '奶茶店门头')
    const card = await s.fillInstallation({ installer: '老陈', date: '2025-03-05', time: '14:00', note: '带梯子，先联系店长' })
    assert.equal(await card.locator('input[name=installAddress]').getAttribute('placeholder'), '留空则为客户地址：中山路 12 号')
    await page.locator('button.save').click()
    await toast('订单已更新').waitFor()
    await page.waitForURL((u) => u.hash === '#/orders/' + orderId)
    await page.locator('.install-info .install-date', { hasText: '2025-03-05' }).waitFor()
    assert.equal(squash(await page.locator('.install-info .install-address').innerText()), '同客户地址')
    // Saving the form leaves the stage where the board put it.
    await page.locator('.title-line .stage-tag', { hasText: '待安装' }).waitFor()

    // The board's card names the day; the keyword (the customer's name) finds the order.
    await s.openBoard()
    assert.match(squash(await mine().innerText()), /安装 老陈 安装日期 2025-03-05/)
    await page.locator('input[name=keyword]').fill('青禾')
    await h.afterAnswer(page, 'GetProductionBoard', () => page.getByRole('button', { name: '查询' }).click())
    await s.standsAt(orderNo, '待安装')
    await h.screenshot(page, 'journey-board-keyword')
  })

  await t.test("today's installations on the dashboard name it", async () => {
    await s.open('/dashboard')
    const card = page.locator('.today-install-card')
    await card.locator('.today-install-count', { hasText: '1' }).waitFor()
    assert.deepEqual((await card.locator('.today-install-item').allInnerTexts()).map(squash), [
      '14:00 青禾茶饮 · 奶茶店门头 老陈 · 中山路 12 号 13700000007',
    ])
    await page.locator('[data-stat=todayOrders] .stat-value').waitFor()
    await card.scrollIntoViewIfNeeded()
    await h.screenshot(page, 'journey-dashboard')
    await card.getByRole('link', { name: '查看安装排期' }).click()
    await page.waitForURL((u) => u.hash === '#/installations')
  })

  await t.test("the week's schedule shows it under Wednesday alone", async () => {
    await page.locator('.week-range', { hasText: '2025-03-03 至 2025-03-09' }).waitFor()
    await s.dayCard('2025-03-05').locator('tr.install-row').first().waitFor()
    assert.deepEqual(await s.rowsOf('2025-03-05'), [
      '14:00 老陈 青禾茶饮 赵店长 13700000007 中山路 12 号 客户地址 带梯子，先联系店长 奶茶店门头 JOB-0305',
    ])
    assert.equal(await page.locator('tr.install-row').count(), 1)
    await h.screenshot(page, 'journey-week')
  })

  await t.test('installed, it is finished from the board and leaves it', async () => {
    await s.openBoard()
    await s.standsAt(orderNo, '待安装')
    await h.afterAnswer(page, 'GetProductionBoard', () => mine().getByRole('button', { name: '已完工 →' }).click())
    assert.equal(await mine().count(), 0)
    for (const stage of ['接单', '设计', '待客户确认', '制作', '待安装']) {
      assert.equal(await s.column(stage).locator('.column-count').innerText(), '0', stage)
    }
    const history = await h.bridge('GetOrderStages', orderId)
    assert.deepEqual(
      history.map((e) => [e.stage, e.note]),
      [['接单', ''], ['设计', ''], ['待客户确认', ''], ['制作', '客户确认设计稿'], ['待安装', ''], ['已完工', '']],
    )
    await s.open('/orders/' + orderId)
    await page.locator('.title-line .stage-tag', { hasText: '已完工' }).waitFor()
  })
})
