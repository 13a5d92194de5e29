// Customers of the same name: the customer form and the order form's own customer dialog ask
// before saving a second one, and the register and the customer picker tell them apart by phone.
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
  ids.first = await h.saved('SaveCustomer', { name: '星河餐饮', contact: '王经理', phone: '13800000001' })
  ids.alone = await h.saved('SaveCustomer', { name: '蓝湾书店', phone: '13500000005' })
})

after(async () => {
  await h?.close()
})

async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}
const toast = (text) => page.locator('.toast', { hasText: text })
const question = () => page.locator('.namesake-question')
const customerCount = async () => (await h.bridge('ListCustomers', '', '')).length

// Counts the SaveCustomer calls the page sends while `action` runs.
async function savesDuring(action) {
  let saves = 0
  const seen = (r) => r.url().endsWith('/bridge/SaveCustomer') && saves++
  page.on('request', seen)
  await action()
  await h.idle(page)
  page.off('request', seen)
  return saves
}

test('the customer form asks before saving a name another customer has', async () => {
  await open('/customers/new')
  await page.locator('input[name=name]').fill(' 星河餐饮 ')
  await page.locator('input[name=phone]').fill('13900000002')
  const asked = await savesDuring(async () => {
    await page.getByRole('button', { name: '保存客户' }).click()
    await question().waitFor()
  })
  assert.equal(asked, 0)
  assert.equal((await question().locator('span').first().innerText()).trim(), '已有同名客户：星河餐饮（联系人 王经理，电话 13800000001）。确定仍要保存？')

  // 取消 saves nothing; a changed name needs no question.
  await question().getByRole('button', { name: '取消' }).click()
  await question().waitFor({ state: 'detached' })
  assert.equal(await customerCount(), 2)

  await page.getByRole('button', { name: '保存客户' }).click()
  await question().getByRole('button', { name: '仍然保存' }).click()
  await toast('客户已保存').waitFor()
  await page.waitForURL((u) => u.hash === '#/customers')
  ids.second = (await h.bridge('ListCustomers', '', ''))[0].id

  // The register shows the phone beside the shared name only.
  await page.locator('.vt-table .namesake-hint').first().waitFor()
  const rows = await page.locator('.vt-table tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [tr.querySelector('.customer-name')?.textContent.trim(), tr.querySelector('.namesake-hint')?.textContent.trim() ?? '']),
  )
  assert.deepEqual(rows, [
    ['星河餐饮', '13900000002'],
    ['蓝湾书店', ''],
    ['星河餐饮', '13800000001'],
  ])

  // Editing a namesake under its own name asks nothing.
  await open(`/customers/${ids.second}/edit`)
  await page.locator('input[name=contact]').fill('李经理')
  const saves = await savesDuring(async () => {
    await page.getByRole('button', { name: '保存客户' }).click()
    await toast('客户已更新').waitFor()
  })
  assert.equal(saves, 1)
  assert.equal(await question().count(), 0)
})

test('the order form adds a customer in its own dialog and chooses it', async () => {
  await open('/orders/new')
  const picker = page.locator('.record-picker[data-kind=customer]')
  // Namesakes are told apart in the picker.
  await picker.locator('input.picker-search').fill('星河')
  await page.waitForFunction(() => document.querySelectorAll('.record-picker .picker-option').length === 2)
  assert.deepEqual((await picker.locator('.picker-option').allTextContents()).map((s) => s.trim()), [
    '星河餐饮（13900000002）',
    '星河餐饮（13800000001）',
  ])
  await picker.locator('input.picker-search').fill('')
  await picker.locator('input.picker-search').blur()

  await page.locator('.customer-field').getByRole('button', { name: '新增客户' }).click()
  const dialog = page.locator('.customer-quick-add-dialog')
  await dialog.waitFor()
  await page.waitForFunction(() => document.activeElement?.closest('.customer-quick-add-dialog') && document.activeElement.name === 'name')
  await dialog.locator('input[name=name]').fill('星河餐饮')
  await dialog.getByRole('button', { name: '保存客户' }).click()
  await dialog.locator('.namesake-question', { hasText: '已有同名客户：星河餐饮（联系人 李经理，电话 13900000002）；星河餐饮（联系人 王经理，电话 13800000001）。' }).waitFor()
  await dialog.locator('input[name=name]').fill('云杉花艺')
  await dialog.locator('input[name=contact]').fill('赵女士')
  await dialog.locator('input[name=phone]').fill('13600000006')
  await h.screenshot(page, 'order-form-add-customer-dialog')
  await dialog.getByRole('button', { name: '保存客户' }).click()
  await toast('客户已保存').waitFor()
  await dialog.waitFor({ state: 'detached' })

  const added = (await h.bridge('FindCustomersByName', '云杉花艺'))[0]
  assert.deepEqual([added.contact, added.phone], ['赵女士', '13600000006'])
  assert.equal(await page.locator('input[name=customerId]').inputValue(), String(added.id))
  assert.equal((await picker.locator('.picker-choice-text').innerText()).trim(), '云杉花艺')

  // The creator shown on the new form is the one the saved order's detail shows.
  const creator = await page.locator('input[name=createdBy]').inputValue()
  await page.locator('input[name=projectName]').fill('花店橱窗贴')
  await page.locator('button.save').click()
  await page.waitForURL((u) => /^#\/orders\/\d+$/.test(u.hash))
  const info = page.locator('.order-info .detail-grid > div', { has: page.locator('.label', { hasText: '创建人' }) })
  await info.locator('.value', { hasText: creator }).waitFor()
  assert.ok(creator.length > 0)
  assert.match(await page.locator('.order-info').innerText(), /云杉花艺/)
})

test('Escape and 取消 close the dialog without saving', async () => {
  await open('/orders/new')
  for (const close of [() => page.keyboard.press('Escape'), () => page.locator('.customer-quick-add-dialog').getByRole('button', { name: '取消' }).click()]) {
    await page.locator('.customer-field').getByRole('button', { name: '新增客户' }).click()
    await page.locator('.customer-quick-add-dialog input[name=name]').fill('不会保存的客户')
    const saves = await savesDuring(async () => {
      await close()
      await page.locator('.customer-quick-add-dialog').waitFor({ state: 'detached' })
    })
    assert.equal(saves, 0)
  }
  assert.equal(await page.locator('input[name=customerId]').inputValue(), '0')
})
