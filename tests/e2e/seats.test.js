// Two seats on the same records: a form saved after someone else saved the same record is refused
// with the stale-edit message and keeps what was typed; a list screen coming back into view shows
// what others added, without losing a form being typed into.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

let h
let page

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.createAdminAndLogin(page)
})

after(async () => {
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })
const stale = '该记录已被他人修改，请刷新后再编辑'

// What another seat does: read the record, change it, save it with the stamp it read.
async function otherSeatSavesCustomer(id, changes) {
  const c = await h.bridge('GetCustomer', id)
  await h.saved('SaveCustomer', { ...c, ...changes, baseUpdatedAt: c.updatedAt })
}

// The window loses the focus to another program and gets it back.
async function leaveAndComeBack() {
  await page.evaluate(() => {
    window.dispatchEvent(new Event('blur'))
    window.dispatchEvent(new Event('focus'))
  })
}

test('two seats on one register', async (t) => {
  await h.setClock('2025-06-01 09:00:00')
  const id = await h.saved('SaveCustomer', { name: '华联超市', remark: '原样' })

  await t.test('a customer saved meanwhile by another seat refuses the stale form, which keeps its text', async () => {
    await page.goto(h.url(`/customers/${id}/edit`))
    await page.reload()
    await page.locator('form [name=name]').waitFor()
    await h.idle(page)
    await h.setClock('2025-06-01 09:05:00')
    await otherSeatSavesCustomer(id, { remark: '乙改的' })

    await page.locator('form [name=remark]').fill('甲改的')
    await page.locator('button[type=submit]', { hasText: '保存客户' }).click()
    await toast(stale).waitFor()
    assert.equal(await page.locator('form [name=remark]').inputValue(), '甲改的')
    assert.equal((await h.bridge('GetCustomer', id)).remark, '乙改的')

    // Opened afresh, the same edit saves.
    await page.reload()
    await page.locator('form [name=remark]').waitFor()
    await h.idle(page)
    await page.locator('form [name=remark]').fill('甲改的')
    await page.locator('button[type=submit]', { hasText: '保存客户' }).click()
    await page.waitForURL((u) => u.hash === `#/customers/${id}`)
    assert.equal((await h.bridge('GetCustomer', id)).remark, '甲改的')
  })

  await t.test('the materials list shows what another seat added when the window comes back', async () => {
    await h.saved('SaveMaterial', { name: '方管', category: '钢材' })
    await page.goto(h.url('/materials'))
    await page.reload()
    await page.locator('table.data tbody tr', { hasText: '方管' }).waitFor()
    await page.locator('table.data tbody tr', { hasText: '方管' }).locator('button', { hasText: '编辑' }).click()
    await page.locator('[name=name]').fill('方管（改）')

    await h.saved('SaveMaterial', { name: '铝板', category: '板材' })
    await h.afterAnswer(page, 'ListMaterials', leaveAndComeBack)
    await page.locator('table.data tbody tr', { hasText: '铝板' }).waitFor()
    assert.equal(await page.locator('[name=name]').inputValue(), '方管（改）')
  })

  await t.test('the orders list shows an order another seat saved when the window comes back', async () => {
    await page.goto(h.url('/orders'))
    await page.reload()
    await page.locator('.page-title', { hasText: '订单' }).first().waitFor()
    await h.idle(page)
    await h.saved('SaveOrder', { customerId: id, projectName: '别处新建的门头' })
    await h.afterAnswer(page, 'PageOrders', leaveAndComeBack)
    await page.locator('tbody tr', { hasText: '别处新建的门头' }).waitFor()
  })
})
