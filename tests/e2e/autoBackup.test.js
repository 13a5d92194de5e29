// Automatic backups against the real backend: the copies the start-up and closing hooks make are
// listed in the backup tab and one restores back to the sign-in screen; the settings are saved
// from the card; a failed automatic backup is a warning on the dashboard until the next success.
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
  await h.createAdminAndLogin(page, { username: 'boss', password: 'boss123', landing: '/dashboard' })
})

after(async () => {
  await h?.setClock('')
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })
const card = () => page.locator('.auto-backup-card')
const row = (name) => card().locator(`tbody tr[data-backup="${name}"]`)
const customerNames = async () => (await h.bridge('ListCustomers', '', '')).map((c) => c.name).sort()

async function openBackupTab() {
  await page.goto(h.url('/settings'))
  await h.afterAnswer(page, 'ListAutoBackups', () => page.locator('.settings-tabs .tab', { hasText: '数据备份' }).click())
}

async function addCustomer(name) {
  const r = await h.bridge('SaveCustomer', { name })
  assert.equal(r.ok, true, r.message)
}

test('an automatic copy from the list restores and signs out', async () => {
  await addCustomer('甲')
  await h.setClock('2025-03-05 09:00:00')
  await h.autoBackup('start')
  await h.setClock('2025-03-05 12:00:00')
  await addCustomer('乙')
  await h.autoBackup('close')

  await openBackupTab()
  const first = 'Halvora自动备份_20250305_090000.db'
  const second = 'Halvora自动备份_20250305_120000.db'
  assert.deepEqual(
    await card().locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.backup)),
    [second, first],
  )
  const cells = (await row(first).locator('td').allTextContents()).map((s) => s.trim())
  assert.equal(cells[0], '2025-03-05 09:00:00')
  assert.equal(cells[1], first)
  assert.match(cells[2], /^\d+(\.\d)? KB$/)
  await h.screenshot(page, 'auto-backup-list')

  // "恢复" only asks; "取消" takes the question back without a call.
  await row(first).locator('button', { hasText: '恢复' }).click()
  await row(first).locator('button.danger', { hasText: '确认恢复' }).waitFor()
  await row(first).locator('button', { hasText: '取消' }).click()
  await row(first).locator('button', { hasText: '恢复' }).waitFor()
  assert.deepEqual(await customerNames(), ['乙', '甲'])

  await row(first).locator('button', { hasText: '恢复' }).click()
  await row(first).locator('button', { hasText: '确认恢复' }).click()
  await page.waitForURL((u) => u.hash === '#/login')
  await toast('数据已恢复，请重新登录').waitFor()
  assert.equal((await h.bridge('GetBootstrap')).session.loggedIn, false)

  await h.loginThroughUi(page, 'boss', 'boss123', '/dashboard')
  assert.deepEqual(await customerNames(), ['甲'])
  const logs = await h.bridge('ListLogs', { actionType: '导入' })
  assert.equal(logs[0].content, '从备份恢复数据：' + path.join(h.dataDir, 'backups', first))
})

test('the settings are saved from the card and a failure warns on the dashboard until the next success', async () => {
  const elsewhere = path.join(h.dataDir, 'elsewhere')
  await openBackupTab()
  assert.equal(await card().locator('input[name=autoBackupEnabled]').isChecked(), true)
  assert.equal(await card().locator('input[name=autoBackupKeep]').inputValue(), '30')
  assert.equal((await card().locator('[data-test=auto-backup-folder]').textContent()).trim(), path.join(h.dataDir, 'backups'))

  await h.queueDialog({ path: elsewhere })
  await h.afterAnswer(page, 'PickAutoBackupFolder', () => card().locator('button', { hasText: '选择目录' }).click())
  assert.equal((await h.dialogs()).at(-1).kind, 'folder')
  assert.equal(await card().locator('input[name=autoBackupFolder]').inputValue(), elsewhere)
  await card().locator('input[name=autoBackupKeep]').fill('0')
  await card().locator('button', { hasText: '保存自动备份设置' }).click()
  await page.locator('.toast.error', { hasText: '保留份数需在 1-999 之间' }).waitFor()
  await card().locator('input[name=autoBackupKeep]').fill('5')
  // The toast comes first, the reload of the card after it.
  await h.afterAnswer(page, 'ListAutoBackups', async () => {
    await card().locator('button', { hasText: '保存自动备份设置' }).click()
    await toast('自动备份设置已保存').waitFor()
  })
  assert.equal((await card().locator('[data-test=auto-backup-folder]').textContent()).trim(), elsewhere)
  assert.deepEqual(await h.bridge('GetAutoBackupSettings'), { enabled: true, folder: elsewhere, keep: 5, activeFolder: elsewhere })

  // The chosen folder becomes a plain file: the next automatic backup cannot be written.
  fs.rmSync(elsewhere, { recursive: true, force: true })
  fs.writeFileSync(elsewhere, 'in the way')
  await h.setClock('2025-03-07 09:00:00')
  await h.autoBackup('start')
  await page.goto(h.url('/dashboard'))
  const warning = page.locator('[data-test=backup-warning]')
  await warning.waitFor()
  assert.match(await warning.innerText(), /^自动备份失败（2025-03-07 09:00:00）：无法创建备份目录 /)
  await h.screenshot(page, 'auto-backup-dashboard-warning')

  fs.rmSync(elsewhere)
  await h.autoBackup('start')
  await h.afterAnswer(page, 'GetDashboardBrief', () => page.locator('button', { hasText: '刷新数据' }).click())
  await h.idle(page)
  assert.equal(await warning.count(), 0)
  assert.ok(fs.existsSync(path.join(elsewhere, 'Halvora自动备份_20250307_090000.db')))
})
