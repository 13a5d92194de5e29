// The customer screens against the real backend: the list with its search, filter, export and
// two-step delete, the form with its attachment picker, and the ledger with its orders.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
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

const hashOf = () => new URL(page.url()).hash
const waitForHash = (hash) => page.waitForURL((u) => u.hash === hash)
const toast = (text) => page.locator('.toast', { hasText: text })
const rowOf = (name) => page.locator('table.data tbody tr', { has: page.locator('.customer-name', { hasText: name }) })
const listedNames = () => page.locator('table.data tbody .customer-name').allTextContents()
const field = (name) => page.locator(`form [name=${name}]`)

// Resolves once the page has acted on its answer to `op` and drawn the result.
const afterCall = (op, action) => h.afterAnswer(page, op, action)

async function noToastShown() {
  assert.equal(await page.locator('.toast').count(), 0)
}

// Lets an earlier toast run out, so that a later check for "no toast" means what it says.
async function toastGone() {
  await page.locator('.toast').waitFor({ state: 'detached' })
}

// A fresh load each time: going to the address already shown would not reload the list.
async function openList() {
  await page.goto(h.url('/customers'))
  await page.reload()
  await page.locator('.page-title', { hasText: '客户管理' }).waitFor()
}

test('customer register through the screens', async (t) => {
  let huaId

  await t.test('an empty register invites the first entry', async () => {
    await openList()
    await page.locator('td.empty', { hasText: '暂无客户档案，点击右上角【新增客户】开始建档' }).waitFor()
    assert.equal((await page.locator('.count').textContent()).trim(), '共 0 位客户')
    assert.equal(await page.locator('input.search').getAttribute('placeholder'), '搜索客户名称 / 联系人 / 电话')
    assert.deepEqual(await page.locator('select.category-filter option').allTextContents(), [
      '全部分类',
      '零售',
      '工程',
      '长期合作',
    ])
  })

  await t.test('a new customer needs a name and returns to the list when saved', async () => {
    await page.locator('.page-actions .btn.primary', { hasText: '新增客户' }).click()
    await waitForHash('#/customers/new')
    await page.locator('.page-title', { hasText: '新增客户' }).waitFor()
    assert.equal(await field('category').inputValue(), '零售')
    await h.screenshot(page, 'customer-form-new')

    await field('contact').fill('王经理')
    await page.locator('button[type=submit]', { hasText: '保存客户' }).click()
    await toast('请填写客户名称').waitFor()
    assert.equal(hashOf(), '#/customers/new')

    await field('name').fill('  华联广告  ')
    await field('phone').fill('13800001111')
    await field('category').selectOption('工程')
    await field('creditLimit').fill('-1')
    await page.locator('.field-error', { hasText: '信用额度不能为负数' }).waitFor()
    await page.locator('button[type=submit]').click()
    await h.idle(page)
    assert.equal(hashOf(), '#/customers/new')
    assert.equal((await h.bridge('ListCustomers', '华联广告', '')).length, 0)
    await field('creditLimit').fill('')
    assert.equal(await page.locator('.field-error').count(), 0)
    await field('address').fill('滨江路 8 号')
    await field('remark').fill('月结客户')
    await page.locator('button[type=submit]').click()
    await toast('客户已保存').waitFor()
    await waitForHash('#/customers')
    await rowOf('华联广告').waitFor()

    const saved = (await h.bridge('ListCustomers', '华联广告', '')).at(0)
    assert.equal(saved.name, '华联广告')
    assert.equal(saved.category, '工程')
    assert.equal(saved.creditLimit, 0)
    huaId = saved.id
  })

  await t.test('search and category filter reload the list', async () => {
    await h.bridge('SaveCustomer', { id: 0, name: '长青物业', contact: '李四', phone: '0755-1234', category: '长期合作' })
    await h.bridge('SaveCustomer', { id: 0, name: '街角便利店', contact: '张三', phone: '186', category: '零售' })
    await openList()
    await rowOf('街角便利店').waitFor()
    assert.deepEqual(await listedNames(), ['街角便利店', '长青物业', '华联广告'])
    await h.screenshot(page, 'customers-list')

    await page.locator('input.search').fill('  李四  ')
    await page.locator('input.search').press('Enter')
    await page.waitForFunction(() => document.querySelectorAll('table.data tbody .customer-name').length === 1)
    assert.deepEqual(await listedNames(), ['长青物业'])
    assert.equal((await page.locator('.count').textContent()).trim(), '共 1 位客户')

    await page.locator('.toolbar .btn', { hasText: '重置' }).click()
    await page.waitForFunction(() => document.querySelectorAll('table.data tbody .customer-name').length === 3)
    assert.equal(await page.locator('input.search').inputValue(), '')

    await page.locator('select.category-filter').selectOption('工程')
    await page.waitForFunction(() => document.querySelectorAll('table.data tbody .customer-name').length === 1)
    assert.deepEqual(await listedNames(), ['华联广告'])

    await page.locator('input.search').fill('便利')
    await page.locator('.toolbar .btn', { hasText: '查询' }).click()
    await page.locator('td.empty').waitFor()

    await page.locator('.toolbar .btn', { hasText: '重置' }).click()
    await page.waitForFunction(() => document.querySelectorAll('table.data tbody .customer-name').length === 3)
    assert.equal(await page.locator('select.category-filter').inputValue(), '全部')
  })

  await t.test('editing picks an attachment and lands on the ledger', async () => {
    const scan = path.join(h.dataDir, 'front.JPG')
    fs.writeFileSync(scan, 'fake jpeg bytes')

    await rowOf('华联广告').locator('button', { hasText: '编辑' }).click()
    await waitForHash(`#/customers/${huaId}/edit`)
    await page.locator('.page-title', { hasText: '编辑客户' }).waitFor()
    await page.waitForFunction(() => document.querySelector('form [name=name]').value === '华联广告')
    assert.equal(await field('phone').inputValue(), '13800001111')
    assert.equal(await field('category').inputValue(), '工程')
    assert.equal(await page.locator('button', { hasText: '查看' }).isDisabled(), true)

    // A cancelled dialog changes nothing and says nothing.
    await toastGone()
    await h.queueDialog({ cancel: true })
    await afterCall('PickCustomerAttachment', () => page.locator('button', { hasText: '选择附件' }).click())
    await noToastShown()
    assert.equal(await field('idCardPath').inputValue(), '')

    await h.queueDialog({ path: scan })
    await page.locator('button', { hasText: '选择附件' }).click()
    await toast('附件已上传').waitFor()
    const copy = await field('idCardPath').inputValue()
    assert.equal(path.dirname(copy), path.join(h.dataDir, 'attachments'))
    assert.match(path.basename(copy), /^idcard_\d{4}-\d\d-\d\d \d{6}_\d+\.JPG$/)
    assert.equal(fs.readFileSync(copy, 'utf8'), 'fake jpeg bytes')
    const shown = (await h.dialogs()).at(-1)
    assert.equal(shown.kind, 'open')
    assert.equal(shown.title, '选择身份证附件')
    assert.deepEqual(
      shown.filters.map((f) => f.name),
      ['图片文件', '所有文件'],
    )
    await h.screenshot(page, 'customer-form-edit')

    await page.locator('button', { hasText: '查看' }).click()
    await page.waitForFunction(async (p) => {
      const res = await fetch('/test/opened')
      return (await res.json()).includes(p)
    }, copy)

    await field('phone').fill('13900002222')
    await page.locator('button[type=submit]').click()
    await toast('客户已更新').waitFor()
    await waitForHash(`#/customers/${huaId}`)
    await page.locator('.page-title', { hasText: '华联广告' }).waitFor()
    assert.equal(
      (await page.locator('.page-sub').textContent()).replace(/\s+/g, ' ').trim(),
      '工程 · 王经理 · 13900002222',
    )
    assert.equal((await h.bridge('GetCustomer', huaId)).idCardPath, copy)
    await page.locator('.view-attachment', { hasText: '查看附件' }).waitFor()
  })

  await t.test('the ledger lists the customer\'s orders and their totals', async () => {
    const owing = await h.bridge('SaveOrder', {
      id: 0,
      orderDate: '2025-03-01',
      customerId: huaId,
      projectName: '门头招牌',
      projectType: '门头',
      bom: [{ materialName: '亚克力板', qty: 2, price: 150 }],
    })
    const settled = await h.bridge('SaveOrder', {
      id: 0,
      orderDate: '2025-03-02',
      customerId: huaId,
      projectName: '室内导视',
      bom: [{ materialName: '铝板', qty: 1, price: 80 }],
    })
    assert.ok(owing.ok && settled.ok, JSON.stringify([owing, settled]))
    const paid = await h.bridge('SavePayment', {
      id: 0,
      orderId: settled.id,
      amount: 80,
      payDate: '2025-03-03',
      method: '微信',
      invoiceFlag: '未开票',
    })
    assert.ok(paid.ok, JSON.stringify(paid))

    await page.reload()
    const rows = page.locator('.customer-orders tbody tr')
    await page.locator('.customer-orders .project', { hasText: '门头招牌' }).waitFor()
    assert.equal(await rows.count(), 2)
    assert.equal(
      (await page.locator('.summary-bar').innerText()).replace(/\s+/g, ''),
      '总应收¥380.00已收款¥80.00未收款¥300.00订单数2',
    )
    const owingRow = rows.filter({ hasText: '门头招牌' })
    const settledRow = rows.filter({ hasText: '室内导视' })
    assert.equal(await owingRow.locator('button', { hasText: '收款' }).count(), 1)
    assert.equal(await settledRow.locator('button', { hasText: '收款' }).count(), 0)
    assert.equal(await settledRow.locator('.tag').textContent(), '已结清')
    await h.screenshot(page, 'customer-ledger')

    await owingRow.locator('button', { hasText: '收款' }).click()
    await waitForHash(`#/orders/${owing.id}/payment`)
    await page.goBack()
    await waitForHash(`#/customers/${huaId}`)
    await page.locator('.page-actions .btn', { hasText: '新建订单' }).click()
    await waitForHash(`#/orders/new?customerId=${huaId}`)
  })

  await t.test('the ledger\'s statement export reports the saved file', async () => {
    await page.goto(h.url(`/customers/${huaId}`))
    await page.locator('.page-title', { hasText: '华联广告' }).waitFor()
    const out = path.join(h.dataDir, 'statement.xlsx')
    await h.queueDialog({ path: out })
    await page.locator('.page-actions .btn', { hasText: '导出对账单' }).click()
    await toast('已导出：' + out).waitFor()
  })

  await t.test('deleting asks first and is refused while orders exist', async () => {
    await openList()
    const row = rowOf('华联广告')
    await row.waitFor()
    await row.locator('button', { hasText: '删除' }).click()
    await row.locator('button', { hasText: '确认删除' }).waitFor()
    // Asking on another row withdraws the first question.
    await rowOf('长青物业').locator('button', { hasText: '删除' }).click()
    assert.equal(await row.locator('button', { hasText: '确认删除' }).count(), 0)
    await rowOf('长青物业').locator('button', { hasText: '取消' }).click()
    assert.equal(await page.locator('button', { hasText: '确认删除' }).count(), 0)

    await row.locator('button', { hasText: '删除' }).click()
    await row.locator('button', { hasText: '确认删除' }).click()
    await toast('该客户已有 2 个订单，不能删除').waitFor()
    assert.equal(await row.count(), 1)
    assert.equal(await row.locator('button', { hasText: '确认删除' }).count(), 0)

    const idle = rowOf('街角便利店')
    await idle.locator('button', { hasText: '删除' }).click()
    await idle.locator('button', { hasText: '确认删除' }).click()
    await toast('客户已删除').waitFor()
    await idle.waitFor({ state: 'detached' })
    assert.deepEqual(await listedNames(), ['长青物业', '华联广告'])
  })

  await t.test('the list export follows the filters; a cancelled dialog says nothing', async () => {
    await page.locator('select.category-filter').selectOption('长期合作')
    await page.waitForFunction(() => document.querySelectorAll('table.data tbody .customer-name').length === 1)
    await toastGone()
    await h.queueDialog({ cancel: true })
    await afterCall('ExportCustomers', () => page.locator('.page-actions .btn', { hasText: '导出 Excel' }).click())
    await noToastShown()

    const out = path.join(h.dataDir, 'customers.xlsx')
    await h.queueDialog({ path: out })
    await page.locator('.page-actions .btn', { hasText: '导出 Excel' }).click()
    await toast('已导出：' + out).waitFor()
    assert.ok(fs.existsSync(out))
  })

  await t.test('a missing customer sends the form back to the list', async () => {
    await page.goto(h.url('/customers/999/edit'))
    await toast('客户不存在').waitFor()
    await waitForHash('#/customers')
  })

  await t.test("a missing customer's ledger returns to the list too", async () => {
    await page.goto(h.url('/customers/999'))
    await toast('客户不存在').waitFor()
    await waitForHash('#/customers')
  })

  assert.deepEqual(h.pageErrors, [])
})
