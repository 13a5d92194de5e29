// The operation log as a long list against the real backend: a screenful of rows drawn, pages
// fetched while scrolling down to the newest 500th row, the count of every match, a filter that
// matches nothing, and pages that belong to the query that was run, not to what was typed since.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

const CUSTOMERS = 560 // one log row each: with the sign-up rows, more than the 500 the screen offers

let h
let page
const pages = []

before(async () => {
  h = await startHarness()
  await h.setClock('2025-03-05 10:00:00')
  page = await h.newPage()
  await h.createAdminAndLogin(page)
  for (let i = 1; i <= CUSTOMERS; i++) await h.saved('SaveCustomer', { name: `日志客户${String(i).padStart(3, '0')}`, category: '零售' })
  const clerk = await h.bridge('SaveUser', { id: 0, username: 'clerk', password: 'clerk123', displayName: '', role: 'user' })
  assert.equal(clerk.ok, true, clerk.message)
  page.on('request', (r) => {
    if (r.url().endsWith('/bridge/PageLogs')) pages.push(r.postDataJSON()[0])
  })
})

after(async () => {
  await h?.close()
})

const NO_FILTER = { from: '', to: '', actionType: '全部', operator: '', keyword: '' }
const listed = (filter) => h.bridge('ListLogs', { ...NO_FILTER, ...filter, limit: 100000 })
const bodyRows = () => page.locator('.log-table tbody tr')
const shownRows = () =>
  bodyRows().evaluateAll((trs) => trs.map((tr) => Array.from(tr.querySelectorAll('td'), (td) => td.textContent.trim())))
const countText = async () => (await page.locator('.log-count').innerText()).replace(/\s+/g, ' ').trim()

async function runQuery(act) {
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/bridge/LogActionTypes')), act()])
}

// Scrolls the log's own scroll area to its end, a few screens at a time.
async function scrollToEnd() {
  const area = page.locator('.log-table.vt-scroll')
  for (;;) {
    const atEnd = await area.evaluate((el) => {
      el.scrollTop += el.clientHeight * 3
      return el.scrollTop + el.clientHeight >= el.scrollHeight - 2
    })
    if (atEnd) return
  }
}

test('the log draws a screenful, pages down to its newest 500th row and counts every row', async () => {
  const all = await listed({})
  assert.ok(all.length > 500, `${all.length} rows`)
  await runQuery(() => page.goto(h.url('/logs')))
  assert.equal(await countText(), `共 ${all.length} 条 显示最新 500 条，可按条件查询更早的日志`)
  const top = await shownRows()
  assert.deepEqual(top[0], [all[0].createdAt, all[0].operator || '-', all[0].actionType, all[0].content, all[0].result])
  assert.ok(top.length > 5 && top.length < 100, `${top.length} rows drawn`)

  await scrollToEnd()
  const last = all[499]
  const lastRow = page.locator('.log-table tbody tr').filter({ has: page.locator(`td[title="${last.content}"]`) }).last()
  await page.waitForFunction(
    () => !document.querySelector('.log-table .vt-skeleton') && document.querySelectorAll('.log-table tbody tr').length > 0,
  )
  await lastRow.waitFor()
  const shown = await shownRows()
  const expectedTail = all.slice(0, 500).slice(-shown.length)
  assert.deepEqual(
    shown.map((r) => r[3]),
    expectedTail.map((e) => e.content),
    'the last rows drawn are the 500 newest rows’ last ones',
  )
  assert.ok(pages.some((p) => p.offset === 400 && p.limit === 100), JSON.stringify(pages))
  assert.ok(pages.every((p) => p.offset < 500), 'nothing past the 500 newest rows is asked for')
  assert.ok(shown.length < 100, 'rows scrolled past are no longer drawn')
  await h.screenshot(page, 'log-paging-end')
})

test('a filter under one page counts its rows; one that matches nothing shows the empty text', async () => {
  await page.locator('select[name=actionType]').selectOption('登录')
  await runQuery(() => page.locator('button', { hasText: '查询' }).click())
  const added = await listed({ actionType: '登录' })
  assert.ok(added.length > 0 && added.length < 100, `${added.length} sign-ins`)
  assert.deepEqual(
    (await shownRows()).map((r) => r[3]),
    added.map((e) => e.content),
  )
  assert.equal(await countText(), `共 ${added.length} 条`)

  await page.locator('input[name=keyword]').fill('无此内容')
  await runQuery(() => page.locator('input[name=keyword]').press('Enter'))
  assert.deepEqual(await shownRows(), [['暂无操作日志']])
  assert.equal(await page.locator('.log-count').count(), 0)
})

test('pages read while scrolling belong to the query that ran, not to the filter typed since', async () => {
  await runQuery(() => page.locator('button', { hasText: '重置' }).click())
  await page.locator('input[name=keyword]').fill('账号')
  await page.locator('select[name=actionType]').selectOption('删除')
  pages.length = 0
  await scrollToEnd()
  await page.waitForFunction(() => !document.querySelector('.log-table .vt-skeleton'))
  assert.ok(pages.length > 0, 'scrolling fetched further pages')
  for (const p of pages) {
    assert.equal(p.keyword, '')
    assert.equal(p.actionType, '全部')
  }
  const all = await listed({})
  assert.equal((await shownRows()).at(-1)[3], all[499].content)
  assert.deepEqual(h.pageErrors, [])
})
