// Every export button of the customer, order and payment screens: a chosen file is written and
// announced with its path; a cancelled dialog writes nothing and shows nothing.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const path = require('node:path')
const { startHarness } = require('./harness.js')

let h
let page
let outDir
const ids = {}

const STAMP = '20250301_142233'
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3'
const toast = (text) => page.locator('.toast', { hasText: text })

// The sheet names and the active sheet of a written workbook, read back with openpyxl.
function sheetsOf(file) {
  const out = execFileSync(python, [path.join(__dirname, '../unit/xlsx_read.py'), file], { encoding: 'utf8' })
  const wb = JSON.parse(out)
  return { sheets: wb.sheets, active: wb.active, rows: wb.sheet[wb.active].maxRow }
}

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.createAdminAndLogin(page)
  await h.setClock('2025-03-01 14:22:33')
  outDir = fs.mkdtempSync(path.join(h.dataDir, 'out-'))

  const saved = await h.bridge('SaveCustomer', {
    id: 0, name: '张三', contact: '张三', phone: '13800000000', address: '', category: '零售',
    creditLimit: 0, idCardPath: '', remark: '', createdAt: '', updatedAt: '',
  })
  assert.equal(saved.ok, true, saved.message)
  ids.customer = saved.id
  const order = await h.bridge('SaveOrder', {
    id: 0, orderNo: '', orderDate: '2025-03-01', customerId: ids.customer, projectName: '门头招牌',
    projectType: '门头', size: '', craft: '', dueDate: '2025-03-20', quoteAmount: 0, status: '',
    invoiceStatus: '', designer: '', installer: '', remark: '',
    bom: [{ id: 0, orderId: 0, materialId: 0, materialName: '铝板', rawMaterial: '铝材', bomDate: '2025-03-01',
      spec: '1.2mm', unit: '张', qty: 3, price: 12.345, amount: 0 }],
  })
  assert.equal(order.ok, true, order.message)
  ids.order = order.id
  const paid = await h.bridge('SavePayment', {
    id: 0, orderId: ids.order, amount: 10, payDate: '2025-03-01', method: '微信', invoiceFlag: '未开票', remark: '',
  })
  assert.equal(paid.ok, true, paid.message)
})

after(async () => {
  if (h) await h.setClock('')
  await h?.close()
})

// A fresh load each time, so the screen shows what the backend holds now.
async function open(route, ready) {
  await page.goto(h.url(route))
  await page.reload()
  await ready().waitFor()
}

// Resolves once the screen has acted on the answer and drawn the result.
const clickAndWait = (op, button) => h.afterAnswer(page, op, () => button.click())

const buttons = [
  {
    screen: 'customer list', route: '/customers', op: 'ExportCustomers', label: '导出 Excel',
    ready: () => page.locator('table.data tbody tr', { hasText: '张三' }),
    defaultName: `客户档案_${STAMP}.xlsx`, sheet: '客户档案', rows: 2,
  },
  {
    screen: 'customer ledger', route: () => `/customers/${ids.customer}`, op: 'ExportReceivables', label: '导出对账单',
    ready: () => page.locator('.page-title', { hasText: '张三' }),
    defaultName: `张三_对账单_${STAMP}.xlsx`, sheet: '对账单', rows: 3,
  },
  {
    screen: 'order list', route: '/orders', op: 'ExportOrders', label: '导出 Excel',
    ready: () => page.locator('table.data tbody tr', { hasText: '门头招牌' }),
    defaultName: `订单清单_${STAMP}.xlsx`, sheet: '订单清单', rows: 2,
  },
  {
    screen: 'order detail', route: () => `/orders/${ids.order}`, op: 'ExportOrders', label: '导出订单',
    ready: () => page.getByText('门头招牌').first(),
    defaultName: `订单清单_${STAMP}.xlsx`, sheet: '订单清单', rows: 2,
  },
  {
    screen: 'order detail (materials)', route: () => `/orders/${ids.order}`, op: 'ExportOrderBOM', label: '导出物料清单',
    ready: () => page.getByText('铝板').first(),
    defaultName: `张三_物料费用明细表_${STAMP}.xlsx`, sheet: '物料费用明细', rows: 4,
  },
  {
    screen: 'receivables', route: '/payments', op: 'ExportReceivables', label: '导出对账单',
    ready: () => page.locator('.page-title'),
    defaultName: `客户对账单_${STAMP}.xlsx`, sheet: '对账单', rows: 3,
  },
]

for (const b of buttons) {
  test(`${b.screen}: "${b.label}" saves the file and names it; cancel stays quiet`, async () => {
    const route = typeof b.route === 'function' ? b.route() : b.route
    await open(route, b.ready)
    const button = page.getByRole('button', { name: b.label, exact: true })

    const file = path.join(outDir, `${b.op}-${b.screen.replace(/\W+/g, '_')}`)
    const written = file + '.xlsx'  // the dialog's answer lacked the extension
    await h.queueDialog({ path: file })
    const before = (await h.dialogs()).length
    await clickAndWait(b.op, button)
    await toast('已导出：' + written).waitFor()

    const shown = await h.dialogs()
    assert.equal(shown.length, before + 1)
    assert.equal(shown[shown.length - 1].title, '导出 Excel')
    assert.equal(shown[shown.length - 1].defaultName, b.defaultName)
    const wb = sheetsOf(written)
    assert.deepEqual(wb.sheets, [b.sheet])
    assert.equal(wb.active, b.sheet)
    assert.equal(wb.rows, b.rows)
    if (b.op === 'ExportOrderBOM') await h.screenshot(page, 'exports-order-detail')
    await toast('已导出').waitFor({ state: 'detached' })

    const files = fs.readdirSync(outDir).sort()
    await h.queueDialog({ cancel: true })
    await clickAndWait(b.op, button)
    assert.equal(await page.locator('.toast').count(), 0)
    assert.deepEqual(fs.readdirSync(outDir).sort(), files)
  })
}
