// The operation-log screen against the real backend: newest first with the total, filtering by
// type, dates and content, reset, and the two-step clean-up of rows past the retention period.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const { startHarness } = require('./harness.js')

let h
let page
let backupDir

// Rows written under a clock long past the retention period, so the clean-up has work to do.
const OLD_ROWS = 3 // CreateAdmin, the sign-in, one new account

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  backupDir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-logs-'))

  await h.setClock('2024-01-10 09:00:00')
  await h.createAdminAndLogin(page, { username: 'boss', password: 'boss123' })
  const old = await h.bridge('SaveUser', { id: 0, username: 'old1', password: 'old1234', displayName: '', role: 'user' })
  assert.equal(old.ok, true, old.message)

  await h.setClock('2025-06-01 10:00:00')
  const ops = [
    ['SaveUser', { id: 0, username: 'clerk', password: 'clerk123', displayName: '', role: 'user' }],
    ['SaveSettings', { reminderDays: 10, logRetentionMonths: 3 }],
    ['DeleteUser', old.id],
  ]
  for (const [op, arg] of ops) {
    const res = await h.bridge(op, arg)
    assert.equal(res.ok, true, `${op}: ${res.message}`)
  }
  await h.setClock('2025-06-02 11:00:00')
  await h.queueDialog({ path: path.join(backupDir, 'b.db') })
  assert.equal((await h.bridge('BackupDatabase')).ok, true)
})

after(async () => {
  await h?.close()
  if (backupDir) fs.rmSync(backupDir, { recursive: true, force: true })
})

const toast = (text) => page.locator('.toast', { hasText: text })
const bodyRows = () => page.locator('.log-table tbody tr')
const shownRows = () =>
  bodyRows().evaluateAll((trs) => trs.map((tr) => Array.from(tr.querySelectorAll('td'), (td) => td.textContent.trim())))
const typesShown = async () => (await shownRows()).map((cells) => cells[2])

// Runs a query by the given control and waits for its answer to be drawn.
async function runQuery(act) {
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/bridge/LogActionTypes')), act()])
}

test('the log opens newest first with the total in the heading', async () => {
  await runQuery(() => page.goto(h.url('/logs')))
  await page.locator('.log-table tbody tr td').first().waitFor()
  const rows = await shownRows()
  const all = await h.bridge('ListLogs', { from: '', to: '', actionType: '全部', operator: '', keyword: '', limit: 500 })
  assert.deepEqual(
    rows.map((r) => r[3]),
    all.map((e) => e.content),
  )
  assert.deepEqual(rows[0].slice(1, 5), ['boss', '导出', '数据备份至：' + path.join(backupDir, 'b.db'), '成功'])
  const info = await h.bridge('GetLogInfo')
  assert.equal((await page.locator('.log-total').textContent()).trim(), `当前共 ${info.total} 条日志`)
  assert.match(await page.locator('.page-sub').textContent(), /自动保留最近 3 个月$/)
  // Written while nobody was signed in: shown as "-".
  const created = rows.find((r) => r[3].startsWith('创建管理员账号：'))
  assert.equal(created[1], '-')
  assert.deepEqual(
    await page.locator('select[name=actionType] option').allTextContents(),
    ['全部类型', '登录', '新增', '修改', '删除', '导出', '导入'],
  )
  await h.screenshot(page, 'logs-all')
})

test('filtering by type runs only on 查询, and 全部类型 shows every type again', async () => {
  const before = await shownRows()
  await page.locator('select[name=actionType]').selectOption('删除')
  assert.deepEqual(await shownRows(), before, 'changing the selection does not query by itself')

  await runQuery(() => page.locator('button', { hasText: '查询' }).click())
  assert.deepEqual(await typesShown(), ['删除'])
  assert.match((await shownRows())[0][3], /^删除账号：old1$/)
  await h.screenshot(page, 'logs-type-delete')

  await page.locator('select[name=actionType]').selectOption('全部')
  await runQuery(() => page.locator('button', { hasText: '查询' }).click())
  assert.deepEqual(await shownRows(), before)
})

test('a to-date before the from-date shows the empty text', async () => {
  await page.locator('input[name=from]').fill('2025-06-02')
  await page.locator('input[name=to]').fill('2025-06-01')
  await runQuery(() => page.locator('button', { hasText: '查询' }).click())
  assert.deepEqual(await shownRows(), [['暂无操作日志']])
  assert.equal(await page.locator('.log-table tbody td.empty').getAttribute('colspan'), '5')
  await h.screenshot(page, 'logs-empty')

  await page.locator('input[name=to]').fill('2025-06-02')
  await runQuery(() => page.locator('button', { hasText: '查询' }).click())
  assert.deepEqual(await typesShown(), ['导出'])
})

test('Enter in the content search queries; 重置 empties every filter', async () => {
  await page.locator('input[name=from]').fill('')
  await page.locator('input[name=to]').fill('')
  await page.locator('input[name=keyword]').fill('  账号：clerk ')
  await runQuery(() => page.locator('input[name=keyword]').press('Enter'))
  assert.deepEqual((await shownRows()).map((r) => r[3]), ['新增账号：clerk'])

  await page.locator('input[name=operator]').fill('nobody')
  await page.locator('select[name=actionType]').selectOption('导入')
  await runQuery(() => page.locator('button', { hasText: '重置' }).click())
  for (const name of ['from', 'to', 'operator', 'keyword']) assert.equal(await page.locator(`input[name=${name}]`).inputValue(), '')
  assert.equal(await page.locator('select[name=actionType]').inputValue(), '全部')
  assert.ok((await shownRows()).length > 3)
})

test('Enter in every filter box queries', async () => {
  for (const name of ['from', 'to', 'operator']) {
    await page.locator('input[name=operator]').fill(name === 'operator' ? 'nobody' : '')
    await runQuery(() => page.locator(`input[name=${name}]`).press('Enter'))
    if (name === 'operator') assert.deepEqual(await shownRows(), [['暂无操作日志']])
  }
  await page.locator('input[name=operator]').fill('')
  await runQuery(() => page.locator('input[name=operator]').press('Enter'))
  assert.ok((await shownRows()).length > 3)
})

test('the clean-up asks first, then reloads with its own 删除 row on top', async () => {
  const totalBefore = (await h.bridge('GetLogInfo')).total

  await page.locator('button', { hasText: '清理超期日志' }).click()
  await page.locator('button.danger', { hasText: '确认清理' }).waitFor()
  await h.screenshot(page, 'logs-cleanup-confirm')
  await page.locator('.page-actions button', { hasText: '取消' }).click()
  await page.locator('button', { hasText: '清理超期日志' }).waitFor()
  assert.equal((await h.bridge('GetLogInfo')).total, totalBefore)

  await page.locator('button', { hasText: '清理超期日志' }).click()
  await runQuery(() => page.locator('button', { hasText: '确认清理' }).click())
  await toast(`已清理 ${OLD_ROWS} 条超期日志`).waitFor()
  assert.equal(await page.locator('button', { hasText: '确认清理' }).count(), 0)

  const rows = await shownRows()
  assert.deepEqual(rows[0].slice(1), ['boss', '删除', `清理超过 3 个月的操作日志 ${OLD_ROWS} 条`, '成功'])
  assert.ok(rows.every((r) => !r[0].startsWith('2024-')))
  const expectedTotal = totalBefore - OLD_ROWS + 1
  assert.equal((await page.locator('.log-total').textContent()).trim(), `当前共 ${expectedTotal} 条日志`)
  await h.screenshot(page, 'logs-after-cleanup')
  assert.deepEqual(h.pageErrors, [])
})
