// The printed documents against the real backend: each preview reached from its screen shows
// the backend's pages, prints through the shell and exports a PDF; the letterhead is saved in the
// settings and appears on the documents.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { startHarness } = require('./harness.js')

let h
let page
const ids = {}

async function saved(op, record) {
  const res = await h.bridge(op, record)
  assert.equal(res.ok, true, `${op}: ${res.message}`)
  return res.id
}

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.setClock('2025-05-20 10:00:00')
  await h.context.clock.setFixedTime(new Date(2025, 4, 20, 10, 0, 0))
  await h.createAdminAndLogin(page)
  ids.customer = await saved('SaveCustomer', { name: '远山物流', contact: '周先生', phone: '13900002222' })
  ids.order = await saved('SaveOrder', {
    customerId: ids.customer,
    projectName: '仓库指示牌',
    orderDate: '2025-05-10',
    bom: [{ materialName: '铝塑板', spec: '3mm', unit: '张', qty: 4, price: 120.5 }],
  })
  ids.payment = await saved('SavePayment', { orderId: ids.order, amount: 200, payDate: '2025-05-12', method: '微信', invoiceFlag: '未开票' })
})

after(async () => {
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })
async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}

// Waits until every page image of the preview has decoded; answers their natural sizes.
async function previewPages() {
  await page.locator('img.doc-page').first().waitFor()
  await page.waitForFunction(() => [...document.querySelectorAll('img.doc-page')].every((i) => i.complete && i.naturalWidth > 0))
  return page.locator('img.doc-page').evaluateAll((imgs) => imgs.map((i) => [i.naturalWidth, i.naturalHeight]))
}

test('the order detail opens the quotation preview, which prints and exports a PDF', async () => {
  await open('/orders/' + ids.order)
  await page.locator('.page-title', { hasText: 'AD' }).waitFor()
  await page.locator('button.print-quote').click()
  await page.waitForURL((u) => u.hash === `#/documents/quote?orderId=${ids.order}`)
  const sizes = await previewPages()
  assert.equal(sizes.length, 1)
  const [w, hgt] = sizes[0]
  assert.ok(Math.abs(hgt / w - 297 / 210) < 0.01, `A4 proportions, got ${w}×${hgt}`)
  assert.equal((await page.locator('.page-title').textContent()).trim(), '报价单预览')
  await h.screenshot(page, 'document-quote')

  await h.afterAnswer(page, 'PrintDocument', () => page.locator('button.print-document').click())
  await toast('已发送到打印机').waitFor()
  const printed = await h.printed()
  assert.deepEqual(printed.map((p) => p.kind), ['quote'])
  assert.equal(printed[0].pages, 1)

  const target = path.join(h.dataDir, '报价导出')
  await h.queueDialog({ path: target })
  await h.afterAnswer(page, 'ExportDocumentPdf', () => page.locator('button.export-pdf').click())
  await toast('已导出：' + target + '.pdf').waitFor()
  assert.equal(fs.readFileSync(target + '.pdf').subarray(0, 5).toString(), '%PDF-')
  const dialogs = await h.dialogs()
  assert.equal(dialogs.at(-1).defaultName, '报价单_远山物流_20250520.pdf')
})

test('the work order, the receipt and the statement each open their preview', async () => {
  await open('/orders/' + ids.order)
  await page.locator('.page-title', { hasText: 'AD' }).waitFor()
  await page.locator('button.print-workorder').click()
  await page.waitForURL((u) => u.hash.startsWith('#/documents/workorder'))
  assert.equal((await previewPages()).length, 1)
  assert.equal((await page.locator('.page-title').textContent()).trim(), '施工单预览')

  await open('/payments')
  await page.locator('.tabs .tab', { hasText: '收款记录' }).click()
  await page.locator('.records-tab tbody tr', { hasText: '仓库指示牌' }).locator('button.print-receipt').click()
  await page.waitForURL((u) => u.hash === `#/documents/receipt?paymentId=${ids.payment}`)
  assert.equal((await previewPages()).length, 1)
  assert.equal((await page.locator('.page-title').textContent()).trim(), '收据预览')

  await open('/customers/' + ids.customer)
  await page.locator('button.print-statement').click()
  await page.waitForURL((u) => u.hash === `#/documents/statement?customerId=${ids.customer}`)
  await previewPages()
  // The range starts as this month up to today; a new range is asked for with 查询.
  assert.equal(await page.locator('input[name=from]').inputValue(), '2025-05-01')
  assert.equal(await page.locator('input[name=to]').inputValue(), '2025-05-20')
  await page.locator('input[name=from]').fill('2025-05-11')
  await h.afterAnswer(page, 'PreviewDocument', () => page.locator('button.refresh').click())
  await previewPages()
  const doc = await h.bridge('GetDocument', 'statement', { customerId: ids.customer, from: '2025-05-11', to: '2025-05-20' })
  assert.equal(doc.statement.openingBalance, 482)
  assert.equal(doc.statement.closingBalance, 282)
})

test('the letterhead is saved in the settings and heads the documents', async () => {
  await open('/settings')
  await page.locator('.settings-tabs .tab', { hasText: '参数设置' }).click()
  const card = page.locator('.letterhead-card')
  await card.waitFor()
  await h.idle(page)
  await card.locator('input[name=companyName]').fill('栎桥广告制作')
  await card.locator('input[name=quoteValidityDays]').fill('30')
  await h.afterAnswer(page, 'SaveLetterhead', () => card.locator('button.save-letterhead').click())
  await toast('抬头设置已保存').waitFor()
  const doc = await h.bridge('GetDocument', 'quote', { orderId: ids.order })
  assert.equal(doc.letterhead.companyName, '栎桥广告制作')
  assert.equal(doc.fields.find((f) => f.label === '有效期至').value, '2025-06-09')

  // Cancelling the picture dialog changes nothing and says nothing.
  await h.queueDialog({ cancel: true })
  await h.afterAnswer(page, 'PickLetterheadImage', () => card.locator('button.pick-seal').click())
  assert.equal((await card.locator('.seal-name').textContent()).trim(), '未设置')
  assert.equal(await page.locator('.toast.error').count(), 0)
})
