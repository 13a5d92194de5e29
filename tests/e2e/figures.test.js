// How figures read across the screens: tags stand out from whatever they sit on, counts carry
// thousands separators, and dates stay on one line in narrow columns.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const path = require('node:path')
const { startHarness } = require('./harness.js')

let h
let page
const ids = {}

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.setClock('2025-06-15 10:00:00')
  await h.context.clock.setFixedTime(new Date(2025, 5, 15, 10, 0, 0))
  await h.createAdminAndLogin(page)
  ids.customer = await h.saved('SaveCustomer', { name: '星河餐饮', contact: '王经理', phone: '13800000001', category: '工程' })
  ids.material = await h.saved('SaveMaterial', { name: '灯箱布', category: '灯箱', unit: '平方米', purchasePrice: 18 })
  ids.order = await h.saved('SaveOrder', {
    orderNo: '',
    orderDate: '2025-06-15',
    customerId: ids.customer,
    projectName: '门头灯箱及店招更换工程',
    dueDate: '2025-06-30',
    status: '未结款',
    invoiceStatus: '未开票',
    bom: [{ materialId: ids.material, materialName: '灯箱布', bomDate: '2025-06-15', qty: 3, price: 400, amount: 1200 }],
  })
  await h.saved('SavePayment', { orderId: ids.order, amount: 300, payDate: '2025-06-15', method: '微信', invoiceFlag: '未开票', remark: '' })
  await h.saved('SaveExpense', { type: '物料采购', orderId: 0, amount: 90, expenseDate: '2025-06-15', remark: '' })
})

after(async () => {
  await h?.close()
})

async function open(route) {
  await page.goto('about:blank')
  await page.goto(h.url(route))
}

// For every tag on the page: how far (0–255, the largest channel) its fill or its edge, laid over
// the surface behind it, stands apart from that surface.
function tagContrasts() {
  return page.evaluate(() => {
    const rgba = (text) => {
      const m = /rgba?\(([^)]+)\)/.exec(text || '')
      if (!m) return null
      const p = m[1].split(',').map(Number)
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1]
    }
    const over = (c, base) => base.map((v, i) => c[i] * c[3] + v * (1 - c[3]))
    const apart = (x, base) => Math.max(...x.map((v, i) => Math.abs(v - base[i])))
    return [...document.querySelectorAll('.tag')]
      .filter((el) => el.offsetParent)
      .map((el) => {
        let surface = [255, 255, 255]
        for (let a = el.parentElement; a; a = a.parentElement) {
          const c = rgba(getComputedStyle(a).backgroundColor)
          if (c && c[3] === 1) {
            surface = c.slice(0, 3)
            break
          }
        }
        const css = getComputedStyle(el)
        const fill = rgba(css.backgroundColor) || [0, 0, 0, 0]
        const filled = over(fill, surface)
        let edge = filled
        const shadow = /inset/.test(css.boxShadow) ? rgba(css.boxShadow) : null
        if (shadow) edge = over(shadow, filled)
        if (parseFloat(css.borderTopWidth) > 0) edge = over(rgba(css.borderTopColor), surface)
        return { text: el.textContent.trim(), apart: Math.round(Math.max(apart(filled, surface), apart(edge, surface))) }
      })
  })
}

test('every tag stands out from the surface it sits on', async () => {
  for (const [route, ready] of [
    // The detail head sits on the grey page itself.
    ['/orders/' + ids.order, '.page-head .invoice-tag'],
    ['/orders', '.vt-table .tag'],
    ['/customers', '.vt-table .tag'],
    ['/payments?tab=records', '.records-tab .tag'],
  ]) {
    await open(route)
    await page.locator(ready).first().waitFor()
    await h.idle(page)
    if (route.startsWith('/orders/')) await h.screenshot(page, 'order-detail-head-tags')
    const faint = (await tagContrasts()).filter((t) => t.apart < 30)
    assert.deepEqual(faint, [], route)
  }
})

test('counts carry thousands separators', async () => {
  // A thousand more customers, materials and log rows, written straight into the database beside
  // the running server (saving each through the bridge would take minutes).
  const rows = (table, columns, values) =>
    `INSERT INTO ${table}(${columns}) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) SELECT ${values} FROM n;`
  execFileSync('sqlite3', [path.join(h.dataDir, 'halvora.db')], {
    input: [
      '.timeout 8000',
      'BEGIN;',
      rows('customers', 'name, category, created_at, updated_at', "'批量客户' || i, '零售', '2025-06-15 10:00:00', '2025-06-15 10:00:00'"),
      rows('materials', 'name, category, created_at, updated_at', "'批量物料' || i, '钢材', '2025-06-15 10:00:00', '2025-06-15 10:00:00'"),
      rows('logs', 'created_at, operator, action_type, content', "'2025-06-15 10:00:00', 'admin', '新增', '批量' || i"),
      'COMMIT;',
    ].join('\n'),
  })
  await open('/materials')
  await page.locator('.count', { hasText: '共 1,001 条物料' }).waitFor()

  await open('/customers')
  await page.locator('.count', { hasText: '共 1,001 位客户' }).waitFor()

  await open('/dashboard')
  await page.locator('[data-count=materials]', { hasText: '1,001 条' }).waitFor()
  await page.locator('[data-count=customers]', { hasText: '1,001 位' }).waitFor()

  const info = await h.bridge('GetLogInfo')
  assert.ok(info.total > 1000)
  await open('/logs')
  const shown = new Intl.NumberFormat('en-US').format(info.total)
  await page.locator('.log-total', { hasText: `当前共 ${shown} 条日志` }).waitFor()
})

test('no date in a table cell breaks across lines in a narrow window', async () => {
  await page.setViewportSize({ width: 900, height: 800 })
  try {
    for (const [route, ready] of [
      ['/orders/' + ids.order, '.payments-card td.date'],
      ['/payments?tab=records', '.records-tab td.date'],
      ['/payments', '.due-tab td.date'],
      ['/customers/' + ids.customer, '.customer-orders td'],
      ['/finance?tab=expense', '[data-card=expenses] td'],
      ['/logs', 'table.data td'],
    ]) {
      await open(route)
      await page.locator(ready).first().waitFor()
      await h.idle(page)
      const broken = await page.evaluate(() => {
        const out = []
        for (const td of document.querySelectorAll('table.data td')) {
          const node = [...td.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && /\d{4}-\d{2}-\d{2}/.test(n.data))
          if (!node) continue
          const at = node.data.search(/\d{4}-\d{2}-\d{2}/)
          const range = document.createRange()
          range.setStart(node, at)
          range.setEnd(node, at + 10)
          const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)))
          if (lines.size > 1) out.push(node.data.trim())
        }
        return out
      })
      assert.deepEqual(broken, [], route)
    }
  } finally {
    await page.setViewportSize({ width: 1360, height: 860 })
  }
})
