// Two PCs of the shop on one server database: two devservers on the same PostgreSQL database (a
// throwaway cluster, scripts/pg-test-cluster), each with its own browser page, saving at the same
// moment. New orders opened together (both forms propose the same number) both save, with distinct
// numbers; the same order saved from both refuses the later save; a payment from each seat on the
// same order settles it.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const { startHarness } = require('./harness.js')

const CLUSTER_TOOL = path.resolve(__dirname, '../../scripts/pg-test-cluster')
const STALE = '该记录已被他人修改，请刷新后再编辑'

let clusterDir
const seats = [] // { h, page }
let customerId

before(async () => {
  clusterDir = fs.mkdtempSync(path.join(os.tmpdir(), 'hvpg-e2e-'))
  const conninfo = execFileSync(CLUSTER_TOOL, ['start', clusterDir], { encoding: 'utf8' }).trim()
  for (let i = 0; i < 2; i++) {
    const h = await startHarness({ devserverArgs: ['--pg', conninfo] })
    seats.push({ h, page: await h.newPage() })
  }
  const [a, b] = seats
  await a.h.createAdminAndLogin(a.page)
  await b.h.loginThroughUi(b.page, 'admin', 'admin123')
  await both(({ h }) => h.setClock('2025-06-01 09:00:00'))
  customerId = await a.h.saved('SaveCustomer', { name: '华联超市' })
})

after(async () => {
  for (const { h } of seats) await h?.close()
  if (clusterDir) execFileSync(CLUSTER_TOOL, ['stop', clusterDir])
})

// Runs the step on both seats at the same time.
function both(step) {
  return Promise.all(seats.map((seat, i) => step(seat, i)))
}

async function open(page, h, route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}

const orderIdOf = (page) => Number(new URL(page.url()).hash.split('/')[2])
const waitForValue = (page, selector, re) =>
  page.waitForFunction(([sel, src]) => new RegExp(src).test(document.querySelector(sel)?.value ?? ''), [selector, re.source])

test('two seats on one server database', async (t) => {
  const projects = ['甲的门头', '乙的灯箱']
  const ids = []

  await t.test('new orders opened together on both seats both save, with distinct numbers', async () => {
    await both(async ({ h, page }) => {
      await open(page, h, `/orders/new?customerId=${customerId}`)
      await waitForValue(page, 'input[name=orderNo]', /^AD20250601\d{3}$/)
    })
    const proposed = await both(({ page }) => page.locator('input[name=orderNo]').inputValue())
    // Both were offered the same next number: only one can keep it.
    assert.equal(proposed[0], proposed[1])
    await both(({ page }, i) => page.locator('input[name=projectName]').fill(projects[i]))
    await both(async ({ page }) => {
      await page.getByRole('button', { name: '保存订单' }).click()
      await page.waitForURL((u) => /^#\/orders\/\d+$/.test(u.hash))
      await page.locator('.toast', { hasText: '订单已保存' }).waitFor()
    })
    ids.push(...seats.map(({ page }) => orderIdOf(page)))
    const numbers = await both(async ({ h }, i) => (await h.bridge('GetOrder', ids[i])).order.orderNo)
    assert.notEqual(numbers[0], numbers[1])
    assert.ok(numbers.includes(proposed[0]), numbers.join(', '))
    // Each seat's list shows both orders with their numbers.
    await both(async ({ h, page }) => {
      await open(page, h, '/orders')
      for (let i = 0; i < 2; i++) {
        const row = page.locator('table.data tbody tr', { hasText: projects[i] })
        await row.waitFor()
        assert.match(await row.innerText(), new RegExp(numbers[i]))
      }
    })
  })

  await t.test('the same order saved on both seats: the later save is refused and keeps its text', async () => {
    const [a, b] = seats
    await both(async ({ h, page }) => {
      await open(page, h, `/orders/${ids[0]}/edit`)
      await page.locator('.page-title', { hasText: '编辑订单' }).waitFor()
      await waitForValue(page, 'input[name=projectName]', /^甲的门头$/)
      await h.idle(page)
    })
    await both(({ h }) => h.setClock('2025-06-01 09:05:00'))
    await a.page.locator('textarea[name=remark]').fill('甲改的')
    await a.page.getByRole('button', { name: '保存订单' }).click()
    await a.page.locator('.toast', { hasText: '订单已更新' }).waitFor()

    await b.page.locator('textarea[name=remark]').fill('乙改的')
    await b.page.getByRole('button', { name: '保存订单' }).click()
    await b.page.locator('.toast', { hasText: STALE }).waitFor()
    assert.equal(await b.page.locator('textarea[name=remark]').inputValue(), '乙改的')
    assert.equal((await b.h.bridge('GetOrder', ids[0])).order.remark, '甲改的')
  })

  await t.test('a payment from each seat at the same moment settles the order', async () => {
    const [a] = seats
    const id = await a.h.saved('SaveOrder', {
      customerId,
      projectName: '两边收款',
      bom: [{ materialName: '铝板', qty: 1, price: 100 }],
    })
    const amounts = ['60', '40']
    await both(async ({ h, page }, i) => {
      await open(page, h, `/orders/${id}/payment`)
      await waitForValue(page, 'input[name=amount]', /^100$/)
      await page.locator('input[name=amount]').fill(amounts[i])
    })
    await both(async ({ page }) => {
      await page.getByRole('button', { name: '保存收款' }).click()
      await page.waitForURL((u) => u.hash === `#/orders/${id}`)
      await page.locator('.toast', { hasText: '收款已登记' }).waitFor()
    })
    await both(async ({ h, page }) => {
      await open(page, h, `/orders/${id}`)
      await page.locator('.page-title.title-line .status-tag', { hasText: '已结清' }).waitFor()
      assert.match(await page.locator('.payments-card .card-title').innerText(), /共 2 笔/)
      assert.equal((await page.locator('.summary-bar .due').textContent()).trim(), '¥0.00')
    })
  })
})
