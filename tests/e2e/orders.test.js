// The order screens against the real backend: an order's whole life from a customer's ledger to
// settled and back, the bill-of-materials editor and what it sends, the list, and missing orders.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

const NOW = '2025-03-05 10:00:00'
const TODAY = '2025-03-05'

let h
let page
const data = {}

async function saved(op, record) {
  const res = await h.bridge(op, record)
  assert.equal(res.ok, true, `${op}: ${res.message}`)
  return res.id
}

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.setClock(NOW)
  await h.context.clock.setFixedTime(new Date(2025, 2, 5, 10, 0, 0))
  await h.createAdminAndLogin(page)
  data.customer = await saved('SaveCustomer', { name: '星河餐饮', contact: '王经理', phone: '13800000001', category: '工程' })
  data.other = await saved('SaveCustomer', { name: '蓝湾书店', category: '零售' })
  data.light = await saved('SaveMaterial', { name: '灯箱布', materialName: '3M灯布', category: '灯箱', spec: '5m宽', unit: '平方米', purchasePrice: 18 })
  data.steel = await saved('SaveMaterial', { name: '镀锌方管', materialName: '方管', category: '钢材', spec: '', unit: '', purchasePrice: 45 })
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
const hash = () => new URL(page.url()).hash
const waitForHash = (re) => page.waitForURL((u) => re.test(u.hash))
const bomRows = () => page.locator('tr.bom-line')
const quote = () => page.locator('input[name=quoteAmount]')
const detailTitle = () => page.locator('.page-title.title-line')

// Inputs filled by the screen carry their value as a property, not an attribute, so wait on it.
function waitForValue(selector, re) {
  return page.waitForFunction(([sel, src]) => new RegExp(src).test(document.querySelector(sel)?.value ?? ''), [selector, re.source])
}

async function chooseMaterial(row, name) {
  await row.locator('select[name=materialId]').selectOption({ label: name })
}

async function setLine(row, qty, price) {
  await row.locator('input[name=qty]').fill(String(qty))
  await row.locator('input[name=price]').fill(String(price))
}

test('an order from the customer ledger to settled and back', async (t) => {
  let orderId

  await t.test('the ledger shortcut opens a new form for that customer', async () => {
    await open('/customers/' + data.customer)
    await page.getByRole('button', { name: '新建订单' }).click()
    await waitForHash(new RegExp(`^#/orders/new\\?customerId=${data.customer}$`))
    await waitForValue('input[name=orderNo]', /^AD/)
    assert.match(await page.locator('input[name=orderNo]').inputValue(), /^AD20250305\d{3}$/)
    assert.equal(await page.locator('input[name=customerId]').inputValue(), String(data.customer))
    await page.locator('.record-picker .picker-choice', { hasText: '星河餐饮' }).waitFor()
    assert.equal(await page.locator('input[name=orderDate]').inputValue(), TODAY)
    assert.equal(await page.locator('input[name=createdBy]').inputValue(), 'admin')
    assert.equal(await quote().inputValue(), '0.00')
    await page.getByText('暂无物料明细，点击右上角【添加物料行】').waitFor()
    assert.equal(await page.locator('.bom-card .banner').count(), 0)
  })

  await t.test('two bill lines: the catalogue fills the texts and the total follows', async () => {
    await page.locator('input[name=projectName]').fill('  星河餐饮门头招牌  ')
    await page.locator('input[name=projectType]').fill('门头')
    await page.locator('input[name=dueDate]').fill('2025-03-20')
    await page.getByRole('button', { name: '添加物料行' }).click()
    await page.getByRole('button', { name: '添加物料行' }).click()
    assert.equal(await bomRows().count(), 2)
    const [first, second] = [bomRows().nth(0), bomRows().nth(1)]
    assert.equal(await first.locator('input[name=bomDate]').inputValue(), TODAY)

    await chooseMaterial(first, '灯箱布')
    assert.equal(await first.locator('input[name=rawMaterial]').inputValue(), '3M灯布')
    assert.equal(await first.locator('input[name=spec]').inputValue(), '5m宽')
    assert.equal(await first.locator('input[name=unit]').inputValue(), '平方米')
    assert.equal(await first.locator('input[name=price]').inputValue(), '0', 'the catalogue price is not taken')
    await setLine(first, 2, 150.5)
    assert.equal((await first.locator('.amount').textContent()).trim(), '¥301.00')
    assert.equal(await quote().inputValue(), '301.00')

    await second.locator('input[name=spec]').fill('手写规格')
    await chooseMaterial(second, '镀锌方管')
    assert.equal(await second.locator('input[name=spec]').inputValue(), '', 'an entry without a spec empties it')
    await setLine(second, 3, 20)
    assert.equal(await quote().inputValue(), '361.00')
    await second.locator('input[name=qty]').fill('4')
    assert.equal((await second.locator('.amount').textContent()).trim(), '¥80.00')
    assert.equal(await quote().inputValue(), '381.00')
    // The main area scrolls on its own; a tall window shows the whole form in one picture.
    await page.setViewportSize({ width: 1360, height: 1240 })
    await h.screenshot(page, 'order-form-with-lines')
    await page.setViewportSize({ width: 1360, height: 860 })
  })

  await t.test('saving lands on the detail with the status the backend settled on', async () => {
    await page.locator('select[name=status]').selectOption('已结清')
    await page.getByRole('button', { name: '保存订单' }).click()
    await waitForHash(/^#\/orders\/\d+$/)
    orderId = Number(hash().split('/')[2])
    await toast('订单已保存').waitFor()
    await detailTitle().locator('.status-tag', { hasText: '未结款' }).waitFor()
    assert.equal((await detailTitle().locator('.invoice-tag').textContent()).trim(), '未开票')
    assert.equal((await page.locator('.page-sub').textContent()).trim(), '星河餐饮 · 星河餐饮门头招牌')
    assert.equal((await page.locator('.summary-bar .quote').textContent()).trim(), '¥381.00')
    assert.equal((await page.locator('.summary-bar .due').textContent()).trim(), '¥381.00')
    assert.match(await page.locator('.bom-card .card-title').innerText(), /共 2 项/)
    assert.match(await page.locator('.bom-card tbody').innerText(), /灯箱布[\s\S]*镀锌方管/)
    await page.locator('.payments-card').getByText('暂无收款记录').waitFor()
    await h.screenshot(page, 'order-detail-new')
  })

  await t.test('a partial payment makes it 部分回款', async () => {
    await page.getByRole('button', { name: '登记收款' }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}/payment$`))
    await page.locator('.order-summary .due', { hasText: '¥381.00' }).waitFor()
    assert.equal(await page.locator('input[name=amount]').inputValue(), '381')
    assert.equal(await page.locator('input[name=payDate]').inputValue(), TODAY)
    await h.screenshot(page, 'payment-form')
    await page.locator('input[name=amount]').fill('100')
    await page.locator('textarea[name=remark]').fill('  微信转账首款 ')
    await page.getByRole('button', { name: '保存收款' }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}$`))
    await toast('收款已登记').waitFor()
    await detailTitle().locator('.status-tag', { hasText: '部分回款' }).waitFor()
    assert.equal((await page.locator('.summary-bar .paid').textContent()).trim(), '¥100.00')
    assert.equal((await page.locator('.summary-bar .due').textContent()).trim(), '¥281.00')
    assert.match(await page.locator('.payments-card tbody').innerText(), /2025-03-05\s+¥100\.00\s+微信\s+未开票\s+微信转账首款\s+admin/)
  })

  await t.test('the rest settles it', async () => {
    await page.getByRole('button', { name: '登记收款' }).click()
    await waitForHash(/\/payment$/)
    await waitForValue('input[name=amount]', /^281$/)
    await page.locator('select[name=method]').selectOption('对公')
    await page.getByRole('button', { name: '保存收款' }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}$`))
    await detailTitle().locator('.status-tag', { hasText: '已结清' }).waitFor()
    assert.equal((await page.locator('.summary-bar .due').textContent()).trim(), '¥0.00')
    assert.match(await page.locator('.payments-card .card-title').innerText(), /共 2 笔/)
  })

  await t.test('the payment form of a settled order starts at 0 and asks for an amount', async () => {
    await open(`/orders/${orderId}/payment`)
    await page.locator('.order-summary .status', { hasText: '已结清' }).waitFor()
    assert.equal(await page.locator('input[name=amount]').inputValue(), '0')
    await page.getByRole('button', { name: '保存收款' }).click()
    await toast('请输入收款金额').waitFor()
    assert.equal(hash(), `#/orders/${orderId}/payment`)
    await page.getByRole('button', { name: '返回' }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}$`))
  })

  await t.test('deleting a payment asks first, then the status follows', async () => {
    const row = page.locator('.payments-card tbody tr', { hasText: '¥100.00' })
    await row.getByRole('button', { name: '删除' }).click()
    await row.getByRole('button', { name: '取消' }).click()
    assert.equal(await page.locator('.payments-card tbody tr').count(), 2)
    await row.getByRole('button', { name: '删除' }).click()
    await row.getByRole('button', { name: '确认删除' }).click()
    await toast('收款记录已删除').waitFor()
    await detailTitle().locator('.status-tag', { hasText: '部分回款' }).waitFor()
    assert.equal((await page.locator('.summary-bar .paid').textContent()).trim(), '¥281.00')
    assert.equal((await page.locator('.summary-bar .due').textContent()).trim(), '¥100.00')
    assert.equal(await page.locator('.payments-card tbody tr').count(), 1)
    await h.screenshot(page, 'order-detail-with-payment')
  })

  await t.test("the customer's order card shows it and offers 收款", async () => {
    await open('/customers/' + data.customer)
    const row = page.locator('tr', { hasText: '星河餐饮门头招牌' })
    await row.waitFor()
    assert.match(await row.innerText(), /¥381\.00[\s\S]*¥281\.00[\s\S]*¥100\.00[\s\S]*部分回款/)
    await row.getByText('收款', { exact: true }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}/payment$`))
  })

  await t.test('editing keeps the lines and shows the creator', async () => {
    await open(`/orders/${orderId}/edit`)
    await page.locator('.page-title', { hasText: '编辑订单' }).waitFor()
    await bomRows().nth(1).waitFor()
    assert.equal(await page.locator('input[name=projectName]').inputValue(), '星河餐饮门头招牌')
    assert.equal(await page.locator('input[name=createdBy]').inputValue(), 'admin')
    assert.equal(await quote().inputValue(), '381.00')
    assert.equal(await bomRows().nth(1).locator('select[name=materialId]').inputValue(), String(data.steel))
    await bomRows().nth(1).getByRole('button', { name: '删除' }).click()
    assert.equal(await quote().inputValue(), '301.00')
    await page.getByRole('button', { name: '保存订单' }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}$`))
    await toast('订单已更新').waitFor()
    await page.locator('.summary-bar .quote', { hasText: '¥301.00' }).waitFor()
    assert.match(await page.locator('.bom-card .card-title').innerText(), /共 1 项/)
  })
})

test('the bill editor sends only lines with a material and a quantity', async () => {
  await open('/orders/new')
  await waitForValue('input[name=orderNo]', /^AD/)
  assert.equal(await page.locator('input[name=customerId]').inputValue(), '0')

  await page.getByRole('button', { name: '保存订单' }).click()
  await toast('请选择客户').waitFor()
  await h.pick(page.locator('.record-picker[data-kind=customer]'), '蓝湾', '蓝湾书店')
  await page.locator('input[name=projectName]').fill('   ')
  await page.getByRole('button', { name: '保存订单' }).click()
  await toast('请填写项目名称').waitFor()
  await page.locator('input[name=projectName]').fill('书店吊旗')

  await page.getByRole('button', { name: '添加物料行' }).click()
  await page.getByRole('button', { name: '添加物料行' }).click()
  await page.getByRole('button', { name: '添加物料行' }).click()
  await chooseMaterial(bomRows().nth(0), '灯箱布')
  await setLine(bomRows().nth(0), 1, 50)
  await setLine(bomRows().nth(1), 2, 30) // priced, but no material chosen
  await chooseMaterial(bomRows().nth(2), '镀锌方管')
  await setLine(bomRows().nth(2), 0, 99) // a material, but no quantity
  assert.equal(await quote().inputValue(), '110.00', 'every line counts while editing')

  const sent = page.waitForRequest((r) => r.url().endsWith('/bridge/SaveOrder'))
  await page.getByRole('button', { name: '保存订单' }).click()
  const [input] = (await sent).postDataJSON()
  assert.equal(input.customerId, data.other)
  assert.equal(input.quoteAmount, 110)
  assert.deepEqual(
    input.bom.map((l) => [l.materialId, l.materialName, l.qty, l.price, l.amount]),
    [[data.light, '灯箱布', 1, 50, 50]],
  )
  await waitForHash(/^#\/orders\/\d+$/)
  await page.locator('.summary-bar .quote', { hasText: '¥50.00' }).waitFor()
  assert.match(await page.locator('.bom-card .card-title').innerText(), /共 1 项/)
  const stored = await h.bridge('GetOrder', Number(hash().split('/')[2]))
  assert.equal(stored.order.quoteAmount, 50)
  assert.equal(stored.bom.length, 1)
})

test('fee lines, negative quantities, a taken number and settling by hand', async (t) => {
  let orderId

  await t.test('a fee line without a material is kept and quoted', async () => {
    await open('/orders/new')
    await waitForValue('input[name=orderNo]', /^AD/)
    await h.pick(page.locator('.record-picker[data-kind=customer]'), '星河', '星河餐饮')
    await page.locator('input[name=projectName]').fill('门头安装')
    await page.getByRole('button', { name: '添加物料行' }).click()
    await chooseMaterial(bomRows().nth(0), '灯箱布')
    await setLine(bomRows().nth(0), 3, 442)
    await page.getByRole('button', { name: '+ 其他费用' }).click()
    await bomRows().nth(1).locator('input[name=feeName]').fill('安装人工')
    await setLine(bomRows().nth(1), 1, 300)
    assert.equal(await quote().inputValue(), '1626.00')
    await h.screenshot(page, 'order-form-fee-line')

    const sent = page.waitForRequest((r) => r.url().endsWith('/bridge/SaveOrder'))
    await page.getByRole('button', { name: '保存订单' }).click()
    const [input] = (await sent).postDataJSON()
    assert.deepEqual(
      input.bom.map((l) => [l.materialId, l.materialName, l.qty, l.price, l.amount]),
      [[data.light, '灯箱布', 3, 442, 1326], [0, '安装人工', 1, 300, 300]],
    )
    await waitForHash(/^#\/orders\/\d+$/)
    orderId = Number(hash().split('/')[2])
    await page.locator('.summary-bar .quote', { hasText: '¥1,626.00' }).waitFor()
    assert.match(await page.locator('.bom-card tbody').innerText(), /安装人工/)
  })

  await t.test('editing shows the fee line with its name box', async () => {
    await open(`/orders/${orderId}/edit`)
    await bomRows().nth(1).waitFor()
    assert.equal(await bomRows().nth(1).locator('input[name=feeName]').inputValue(), '安装人工')
    assert.equal(await quote().inputValue(), '1626.00')
  })

  await t.test('a negative quantity is refused with a message', async () => {
    await bomRows().nth(1).locator('input[name=qty]').fill('-1')
    await bomRows().nth(1).locator('.line-error', { hasText: '数量不能为负数' }).waitFor()
    let calls = 0
    const count = (r) => r.url().endsWith('/bridge/SaveOrder') && calls++
    page.on('request', count)
    await page.getByRole('button', { name: '保存订单' }).click()
    await toast('第 2 行数量不能为负数').waitFor()
    await h.idle(page)
    page.off('request', count)
    assert.equal(calls, 0)
    assert.match(hash(), /\/edit$/)
    await bomRows().nth(1).locator('input[name=qty]').fill('1')
    assert.equal(await bomRows().nth(1).locator('.line-error').count(), 0)
  })

  await t.test('settling by hand while money is owed asks first, saying how much', async () => {
    await page.locator('select[name=status]').selectOption('已结清')
    await page.getByRole('button', { name: '保存订单' }).click()
    const question = page.locator('.settle-question')
    await question.waitFor()
    assert.match(await question.innerText(), /尚欠 ¥1,626\.00/)
    await question.getByRole('button', { name: '取消' }).click()
    assert.equal(await question.count(), 0)
    assert.match(hash(), /\/edit$/)
    assert.equal((await h.bridge('GetOrder', orderId)).order.status, '未结款')

    await page.getByRole('button', { name: '保存订单' }).click()
    await question.getByRole('button', { name: '仍然保存' }).click()
    await waitForHash(new RegExp(`^#/orders/${orderId}$`))
    assert.equal((await h.bridge('GetOrder', orderId)).order.status, '已结清')
  })

  await t.test('a taken order number is named and the form keeps what was typed', async () => {
    const takenNo = (await h.bridge('GetOrder', orderId)).order.orderNo
    await open('/orders/new')
    await waitForValue('input[name=orderNo]', /^AD/)
    await page.locator('input[name=orderNo]').fill(takenNo)
    await h.pick(page.locator('.record-picker[data-kind=customer]'), '蓝湾', '蓝湾书店')
    await page.locator('input[name=projectName]').fill('重复编号')
    await page.getByRole('button', { name: '保存订单' }).click()
    await toast('保存失败：订单编号已存在：' + takenNo).waitFor()
    assert.match(hash(), /^#\/orders\/new$/)
    assert.equal(await page.locator('input[name=orderNo]').inputValue(), takenNo)
    assert.equal(await page.locator('input[name=projectName]').inputValue(), '重复编号')
    assert.equal(await page.locator('input[name=customerId]').inputValue(), String(data.other))
  })
})

test('the order form: removing lines, the type suggestions and a busy save', async () => {
  await open('/orders/new?customerId=0')
  await waitForValue('input[name=orderNo]', /^AD/)
  assert.equal(await page.locator('input[name=customerId]').inputValue(), '0')

  await page.getByRole('button', { name: '添加物料行' }).click()
  await setLine(bomRows().nth(0), 2, 12.345)
  assert.equal(await quote().inputValue(), '24.69')
  await bomRows().nth(0).getByRole('button', { name: '删除' }).click()
  assert.equal(await bomRows().count(), 0)
  assert.equal(await quote().inputValue(), '0.00')

  // Types remembered by earlier saves are offered; pressing one keeps the focus in the field.
  const type = page.locator('input[name=projectType]')
  await type.fill('门')
  await type.blur()
  await type.focus()
  const menu = page.locator('.type-menu')
  await menu.waitFor()
  assert.deepEqual(await menu.locator('.combo-item').allTextContents().then((l) => l.map((s) => s.trim())), ['门头'])
  await menu.locator('.combo-item', { hasText: '门头' }).click()
  assert.equal(await type.inputValue(), '门头')
  assert.equal(await menu.count(), 0)
  assert.equal(await type.evaluate((el) => el === document.activeElement), true)
  await type.blur()
  await type.focus()
  await page.locator('.type-menu .combo-item.selected', { hasText: '门头' }).waitFor()
  await type.blur()

  await h.pick(page.locator('.record-picker[data-kind=customer]'), '星河', '星河餐饮')
  await page.locator('input[name=projectName]').fill('临时展架')
  let release
  const held = new Promise((resolve) => (release = resolve))
  await page.route('**/bridge/SaveOrder', async (route) => {
    await held
    await route.continue()
  })
  const button = page.locator('button.save')
  await button.click()
  await page.locator('button.save', { hasText: '保存中…' }).waitFor()
  assert.equal(await button.isDisabled(), true)
  release()
  await waitForHash(/^#\/orders\/\d+$/)
  await page.unroute('**/bridge/SaveOrder')
})

test('the catalogue banner shows while there are no materials', async () => {
  await page.route('**/bridge/GetOrderOptions', async (route) => {
    const res = await route.fetch()
    const body = await res.json()
    body.result.materials = []
    await route.fulfill({ response: res, json: body })
  })
  await open('/orders/new')
  // The banner also stands while the choices are still on their way: look once they are in.
  await h.answered(page, 'GetOrderOptions')
  await page.locator('.bom-card .banner', { hasText: '物料基础库暂无数据，请先到【物料基础库】建档后再录入 BOM。' }).waitFor()
  await page.unroute('**/bridge/GetOrderOptions')
})

test('the order list: filters, count and two-step deletion', async () => {
  const doomed = await saved('SaveOrder', { customerId: data.other, projectName: '待删除样品', bom: [] })
  await open('/orders')
  const rows = page.locator('table.data tbody tr')
  await page.locator('tr', { hasText: '待删除样品' }).waitFor()
  const all = await rows.count()
  assert.match(await page.locator('.toolbar .count').innerText(), new RegExp(`共 ${all} 个订单`))

  await page.locator('input.search').fill('  书店  ')
  await page.locator('input.search').press('Enter')
  await page.locator('.toolbar .count', { hasText: '共 2 个订单' }).waitFor()
  await page.locator('.toolbar select.status-filter').selectOption('已结清')
  await page.getByText('暂无订单，点击右上角【新建订单】开始录入').waitFor()
  await page.getByRole('button', { name: '重置' }).click()
  await page.locator('.toolbar .count', { hasText: `共 ${all} 个订单` }).waitFor()
  assert.equal(await page.locator('input.search').inputValue(), '')

  const row = page.locator('tr', { hasText: '待删除样品' })
  const other = page.locator('tr', { hasText: '书店吊旗' })
  await row.getByRole('button', { name: '删除' }).click()
  await other.getByRole('button', { name: '删除' }).click()
  assert.equal(await row.getByRole('button', { name: '确认删除' }).count(), 0, 'one row asks at a time')
  await other.getByRole('button', { name: '取消' }).click()
  await row.getByRole('button', { name: '删除' }).click()
  await row.getByRole('button', { name: '确认删除' }).click()
  await toast('订单已删除').waitFor()
  await page.locator('.toolbar .count', { hasText: `共 ${all - 1} 个订单` }).waitFor()
  await assert.rejects(h.bridge('GetOrder', doomed), /订单不存在/)

  await page.locator('tr', { hasText: '书店吊旗' }).locator('a.project').click()
  await waitForHash(/^#\/orders\/\d+$/)
  await page.locator('.page-sub', { hasText: '蓝湾书店 · 书店吊旗' }).waitFor()
})

test('a missing order', async () => {
  await open('/orders/99999')
  await toast('订单不存在').waitFor()
  await waitForHash(/^#\/orders$/)

  await open('/orders/99999/edit')
  await toast('订单不存在').waitFor()
  assert.equal(hash(), '#/orders/99999/edit')
  assert.equal(await page.locator('input[name=projectName]').inputValue(), '')
  assert.equal(await page.locator('input[name=orderNo]').inputValue(), '')
  assert.deepEqual(h.pageErrors, [])
})
