// Installation scheduling against the real backend: an installation entered in the order form
// appears on the dashboard's card of the day and in the week's schedule (under its day, in time
// order, with the customer's address standing in for an empty one), the week steps back and
// forth, the installer filter narrows it, and the week exports to a sheet read back with openpyxl.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const path = require('node:path')
const { squash, startSignedIn } = require('./productionSteps.js')

// Wednesday: the week shown runs from Monday 3 to Sunday 9 March.
const NOW = '2025-03-05 10:00:00'
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3'

let h
let page
let open, dayCard, rowsOf, s
const ids = {}

before(async () => {
  ;({ h, page, s } = await startSignedIn(NOW))
  ;({ open, dayCard, rowsOf } = s)
  ids.shop = await h.saved('SaveCustomer', { name: '星河餐饮', contact: '王经理', phone: '13800000001', address: '人民路 1 号', category: '工程' })
  ids.store = await h.saved('SaveCustomer', { name: '蓝湾书店', phone: '13900000002', address: '解放路 8 号', category: '零售' })
  // Already on the schedule: later the same day, another installer, and the week after.
  await h.saved('SaveOrder', { customerId: ids.store, projectName: '书店灯箱', orderNo: 'PM-JOB', installer: '小王', installDate: '2025-03-05', installTime: '14:00', installAddress: '解放路 8 号后门', bom: [] })
  await h.saved('SaveOrder', { customerId: ids.store, projectName: '书店招牌', orderNo: 'NEXT-WEEK', installer: '老陈', installDate: '2025-03-11', installTime: '上午', bom: [] })
})

after(async () => {
  await h?.setClock('')
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })

test('an installation scheduled in the order form reaches the dashboard and the week', async (t) => {
  let orderId

  await t.test('the order form takes the installation', async () => {
    await open('/orders/new')
    // The form fills in a generated number first; the typed one must come after it.
    await page.waitForFunction(() => /^AD/.test(document.querySelector('input[name=orderNo]')?.value ?? ''))
    await page.locator('input[name=orderNo]').fill('AM-JOB')
    await h.pick(page.locator('.record-picker[data-kind=customer]'), '星河', '星河餐饮')
    await page.locator('input[name=projectName]').fill('门头招牌安装')
    const card = await s.fillInstallation({ installer: '老陈', date: '2025-03-05', time: '上午' })
    // The address is left empty: the placeholder says whose address that means.
    assert.equal(await card.locator('input[name=installAddress]').getAttribute('placeholder'), '留空则为客户地址：人民路 1 号')
    await s.fillInstallation({ note: '带升降梯' })
    await h.screenshot(page, 'install-order-form')
    await page.locator('button.save').click()
    await toast('订单已保存').waitFor()
    await page.waitForURL((u) => /^#\/orders\/\d+$/.test(u.hash))
    orderId = Number(new URL(page.url()).hash.split('/')[2])
    const info = page.locator('.install-info')
    await info.locator('.install-date', { hasText: '2025-03-05' }).waitFor()
    assert.equal(squash(await info.locator('.install-time').innerText()), '上午')
    assert.equal(squash(await info.locator('.installer').innerText()), '老陈')
    assert.equal(squash(await info.locator('.install-address').innerText()), '同客户地址')
    assert.equal(squash(await info.locator('.install-note').innerText()), '带升降梯')
  })

  await t.test('the dashboard card counts today and lists in time order', async () => {
    await open('/dashboard')
    const card = page.locator('.today-install-card')
    await card.locator('.today-install-count', { hasText: '2' }).waitFor()
    const items = (await card.locator('.today-install-item').allInnerTexts()).map(squash)
    assert.equal(items.length, 2)
    assert.match(items[0], /^上午 星河餐饮 · 门头招牌安装 老陈 · 人民路 1 号 13800000001$/)
    assert.match(items[1], /^14:00 蓝湾书店 · 书店灯箱 小王 · 解放路 8 号后门 13900000002$/)
    await page.locator('[data-stat=todayOrders] .stat-value').waitFor()
    await h.screenshot(page, 'install-dashboard-card')
    await card.getByRole('link', { name: '查看安装排期' }).click()
    await page.waitForURL((u) => u.hash === '#/installations')
  })

  await t.test('the week shows it under its day with the others of the week', async () => {
    await page.locator('.week-range', { hasText: '2025-03-03 至 2025-03-09' }).waitFor()
    assert.deepEqual(
      await page.locator('.install-day .day-name').allInnerTexts(),
      ['周一', '周二', '周三', '周四', '周五', '周六', '周日'],
    )
    await dayCard('2025-03-05').locator('tr.install-row').nth(1).waitFor()
    assert.deepEqual(await rowsOf('2025-03-05'), [
      '上午 老陈 星河餐饮 王经理 13800000001 人民路 1 号 客户地址 带升降梯 门头招牌安装 AM-JOB',
      '14:00 小王 蓝湾书店 13900000002 解放路 8 号后门 书店灯箱 PM-JOB',
    ])
    assert.equal(await dayCard('2025-03-05').locator('.tag', { hasText: '今天' }).count(), 1)
    assert.equal(squash(await dayCard('2025-03-03').locator('.card-title small').innerText()), '暂无安装')
    assert.equal(squash(await page.locator('.install-count').innerText()), '共 2 项安装')
    await h.screenshot(page, 'install-schedule-week')
  })

  await t.test('the installer filter narrows the week', async () => {
    await h.afterAnswer(page, 'ListInstallations', () => page.locator('select[name=installer]').selectOption('小王'))
    assert.deepEqual(await rowsOf('2025-03-05'), ['14:00 小王 蓝湾书店 13900000002 解放路 8 号后门 书店灯箱 PM-JOB'])
    await h.afterAnswer(page, 'ListInstallations', () => page.locator('select[name=installer]').selectOption(''))
    assert.equal((await rowsOf('2025-03-05')).length, 2)
  })

  await t.test('the weeks step forward, back and home', async () => {
    await h.afterAnswer(page, 'ListInstallations', () => page.locator('button.week-next').click())
    await page.locator('.week-range', { hasText: '2025-03-10 至 2025-03-16' }).waitFor()
    assert.deepEqual(await rowsOf('2025-03-11'), ['上午 老陈 蓝湾书店 13900000002 解放路 8 号 客户地址 书店招牌 NEXT-WEEK'])
    await h.afterAnswer(page, 'ListInstallations', () => page.locator('button.week-prev').click())
    await h.afterAnswer(page, 'ListInstallations', () => page.locator('button.week-prev').click())
    await page.locator('.week-range', { hasText: '2025-02-24 至 2025-03-02' }).waitFor()
    assert.equal(await page.locator('tr.install-row').count(), 0)
    await h.afterAnswer(page, 'ListInstallations', () => page.locator('button.week-this').click())
    await page.locator('.week-range', { hasText: '2025-03-03 至 2025-03-09' }).waitFor()
    assert.equal(await page.locator('tr.install-row').count(), 2)
  })

  await t.test('the week exports to a sheet in schedule order', async () => {
    const file = path.join(h.dataDir, 'week-schedule')
    await h.queueDialog({ path: file })
    await h.afterAnswer(page, 'ExportInstallations', () => page.getByRole('button', { name: '导出 Excel' }).click())
    await toast('已导出：' + file + '.xlsx').waitFor()
    const shown = await h.dialogs()
    assert.equal(shown[shown.length - 1].defaultName, '安装排期_2025-03-03至2025-03-09_20250305_100000.xlsx')
    const wb = JSON.parse(execFileSync(python, [path.join(__dirname, '../unit/xlsx_read.py'), file + '.xlsx'], { encoding: 'utf8' }))
    assert.deepEqual(wb.sheets, ['安装排期'])
    const cells = wb.sheet['安装排期'].cells
    const row = (r) => 'ABCDEFGHIJ'.split('').map((c) => cells[c + r]?.v ?? null)
    assert.deepEqual(row(1), ['安装日期', '时间', '安装人员', '客户', '联系人', '电话', '安装地址', '订单编号', '项目名称', '安装备注'])
    assert.deepEqual(row(2), ['2025-03-05', '上午', '老陈', '星河餐饮', '王经理', '13800000001', '人民路 1 号', 'AM-JOB', '门头招牌安装', '带升降梯'])
    assert.deepEqual(row(3).slice(0, 3), ['2025-03-05', '14:00', '小王'])
    assert.equal(wb.sheet['安装排期'].maxRow, 3)
  })

  await t.test('a bad installation date in the form is refused by the backend with its reason', async () => {
    const res = await h.bridge('SaveOrder', { id: orderId, customerId: ids.shop, projectName: '门头招牌安装', orderNo: 'AM-JOB', installDate: '2025-02-30', bom: [] })
    assert.equal(res.ok, false)
    assert.equal(res.message, '安装日期格式应为 YYYY-MM-DD')
  })
})
