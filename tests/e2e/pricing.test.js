// Sign-trade quoting against the real backend: a banner by area, a frame by perimeter and a small
// piece at its minimum charge, priced for the customer's level, saved, and read back with the
// same figures in the detail, its costing card, the order list and the profit analysis.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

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
  await h.setClock('2025-03-05 10:00:00')
  await h.context.clock.setFixedTime(new Date(2025, 2, 5, 10, 0, 0))
  await h.createAdminAndLogin(page)
  data.customer = await saved('SaveCustomer', { name: '彩虹广告', category: '长期合作', priceLevel: 2 })
  await saved('SaveMaterial', { name: '背胶', unit: '平方米', pricingMode: '按面积', price: 12, price2: 10, costPrice: 4, minArea: 1 })
  await saved('SaveMaterial', { name: '铝框', unit: '米', pricingMode: '按周长', price: 12, costPrice: 5 })
  await saved('SaveMaterial', { name: '亚克力字', unit: '个', price: 36, minCharge: 50, costPrice: 12 })
})

after(async () => {
  await h?.close()
})

const bomRows = () => page.locator('tr.bom-line')
const quote = () => page.locator('input[name=quoteAmount]')
const text = async (locator) => (await locator.textContent()).trim()

test('a quote by size, saved and read back everywhere', async (t) => {
  let orderId

  await t.test('the bill editor shows the inputs of each mode and prices as the user types', async () => {
    await page.goto(h.url('/orders/new?customerId=' + data.customer))
    await page.locator('.record-picker .picker-choice', { hasText: '彩虹广告' }).waitFor()
    await page.locator('.level-hint', { hasText: '会员价' }).waitFor()
    await page.locator('input[name=projectName]').fill('彩虹门头')
    for (let i = 0; i < 3; i += 1) await page.getByRole('button', { name: '添加物料行' }).click()
    const [banner, frame, piece] = [bomRows().nth(0), bomRows().nth(1), bomRows().nth(2)]

    await banner.locator('select[name=materialId]').selectOption({ label: '背胶' })
    assert.equal(await banner.locator('input[name=price]').inputValue(), '10', 'the level-2 price')
    assert.equal(await banner.locator('input[name=qty]').count(), 0)
    await banner.locator('input[name=width]').fill('4')
    await banner.locator('input[name=height]').fill('2.5')
    assert.equal(await text(banner.locator('.computed-qty')), '计费数量 10')
    assert.equal((await text(banner.locator('.amount'))).startsWith('¥100.00'), true)

    await frame.locator('select[name=materialId]').selectOption({ label: '铝框' })
    await frame.locator('input[name=width]').fill('5')
    await frame.locator('input[name=height]').fill('5')
    await frame.locator('input[name=price]').fill('4')
    await frame.locator('.below-cost', { hasText: '低于成本' }).waitFor()
    await frame.locator('input[name=price]').fill('12')
    assert.equal(await frame.locator('.below-cost').count(), 0)
    assert.equal(await text(frame.locator('.computed-qty')), '计费数量 20')

    await piece.locator('select[name=materialId]').selectOption({ label: '亚克力字' })
    assert.equal(await piece.locator('input[name=width]').count(), 0)
    await piece.locator('input[name=qty]').fill('1')
    assert.equal(await text(piece.locator('.amount')), '¥50.00', 'lifted to the minimum charge')
    assert.equal(await quote().inputValue(), '390.00')
    // The main area scrolls on its own; a tall window shows the whole form in one picture.
    await page.setViewportSize({ width: 1360, height: 1300 })
    await h.screenshot(page, 'order-form-pricing')
  })

  await t.test('a margin below the warning asks before saving', async () => {
    const [banner, frame] = [bomRows().nth(0), bomRows().nth(1)]
    await banner.locator('input[name=price]').fill('1')
    await frame.locator('input[name=price]').fill('4')
    await page.getByRole('button', { name: '保存订单' }).click()
    await page.locator('.margin-question').waitFor()
    await h.screenshot(page, 'order-form-margin-question')
    assert.match(new URL(page.url()).hash, /^#\/orders\/new/)
    await page.getByRole('button', { name: '返回修改' }).click()
    // Back to the customer's level price for every line.
    await page.getByRole('button', { name: '按客户等级重新定价' }).click()
    assert.equal(await banner.locator('input[name=price]').inputValue(), '10')
    assert.equal(await frame.locator('input[name=price]').inputValue(), '12')
    assert.equal(await quote().inputValue(), '390.00')
  })

  await t.test('saving lands on the detail with the same figures', async () => {
    await page.getByRole('button', { name: '保存订单' }).click()
    await page.waitForURL((u) => /^#\/orders\/\d+$/.test(u.hash))
    orderId = Number(new URL(page.url()).hash.split('/')[2])
    const costing = page.locator('.costing-card')
    await costing.waitFor()
    assert.equal(await text(costing.locator('.c-quote')), '¥390.00')
    assert.equal(await text(costing.locator('.c-cost')), '¥152.00')
    assert.equal(await text(costing.locator('.c-profit')), '¥238.00')
    assert.equal(await text(costing.locator('.c-margin')), '61.03%')
    const amounts = await page.locator('.bom-card tbody tr td:last-child').allTextContents()
    assert.deepEqual(amounts.map((s) => s.trim()), ['¥100.00', '¥240.00', '¥50.00'])
    // The sized lines show their mode and sizes under the chargeable quantity; the piece by
    // quantity shows its quantity alone, as before.
    const qtyCells = page.locator('.bom-card tbody tr td:nth-child(6)')
    assert.deepEqual(
      (await qtyCells.allTextContents()).map((s) => s.trim()),
      ['10按面积 4×2.5m×1件', '20按周长 5×5m×1件', '1'],
    )
    assert.equal(await qtyCells.nth(2).locator('.line-size').count(), 0)
    await h.screenshot(page, 'order-detail-costing')
  })

  await t.test('the list and the profit analysis read the same', async () => {
    await page.goto(h.url('/orders'))
    const row = page.locator('table.data tbody tr', { hasText: '彩虹门头' })
    await row.waitFor()
    assert.ok((await row.textContent()).includes('¥390.00'))

    await page.goto(h.url('/finance?tab=profit'))
    const profit = page.locator('tr.profit-row', { hasText: '彩虹广告' })
    await profit.waitFor()
    const cells = (await profit.locator('td').allTextContents()).map((s) => s.trim())
    assert.deepEqual(cells, ['彩虹广告', '1', '¥390.00', '¥152.00', '¥0.00', '¥238.00', '61.03%'])
    const total = (await page.locator('tr.profit-total td').allTextContents()).map((s) => s.trim())
    assert.deepEqual(total, ['合计', '1', '¥390.00', '¥152.00', '¥0.00', '¥238.00', '61.03%'])
    await h.screenshot(page, 'finance-profit')
    await page.locator('select[name=groupBy]').selectOption('designer')
    await page.locator('tr.profit-row', { hasText: '（未填写）' }).waitFor()
    assert.ok(orderId > 0)
  })

  await t.test('the level names and the warning come from the pricing parameters', async () => {
    await page.goto(h.url('/settings'))
    await page.getByRole('button', { name: '参数设置' }).click()
    const card = page.locator('.pricing-params-card')
    await card.locator('input[name=levelName2]').fill('老客户价')
    await card.locator('input[name=marginWarn]').fill('70')
    await card.getByRole('button', { name: '保存定价参数' }).click()
    await page.getByText('定价参数已保存').waitFor()

    await page.goto(h.url('/customers/' + data.customer))
    await page.locator('.price-level', { hasText: '老客户价' }).waitFor()
    await page.goto(h.url('/materials'))
    const material = page.locator('table.data tbody tr', { hasText: '背胶' })
    // The names come with the pricing parameters, which answer after the list may have.
    await material.locator('.level-price', { hasText: '老客户价' }).waitFor()
    const cells = (await material.locator('td').allInnerTexts()).map((c) => c.replace(/\s+/g, ' ').trim())
    assert.ok(cells.includes('按面积 最小 1㎡/件'), cells.join('|'))
    assert.ok(cells.includes('零售价 ¥12.00 老客户价 ¥10.00 批发价 ¥12.00'), cells.join('|'))
    await page.setViewportSize({ width: 1500, height: 1300 })
    await h.screenshot(page, 'materials-pricing')
  })

  await t.test('an edit below the new warning asks, then the settle question asks its own', async () => {
    await page.goto(h.url(`/orders/${orderId}/edit`))
    await page.locator('.level-hint', { hasText: '老客户价' }).waitFor()
    assert.equal(await bomRows().nth(0).locator('input[name=width]').inputValue(), '4')
    assert.equal(await text(bomRows().nth(1).locator('.computed-qty')), '计费数量 20')
    assert.equal(await quote().inputValue(), '390.00')
    await page.locator('select[name=status]').selectOption('已结清')
    await page.getByRole('button', { name: '保存订单' }).click()
    const margin = page.locator('.margin-question')
    await margin.waitFor()
    assert.ok((await margin.textContent()).includes('61.03%'))
    await margin.getByRole('button', { name: '仍然保存' }).click()
    const settle = page.locator('.settle-question')
    await settle.waitFor()
    assert.equal(await margin.count(), 0)
    await settle.getByRole('button', { name: '仍然保存' }).click()
    await page.waitForURL((u) => u.hash === `#/orders/${orderId}`)
    await page.locator('.costing-card .c-cost', { hasText: '¥152.00' }).waitFor()
  })
})
