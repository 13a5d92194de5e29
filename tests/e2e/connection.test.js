// Where the records are kept, in the browser against the real backend and a throwaway PostgreSQL
// cluster: the first start's way to a server from the sign-in screen, 测试连接's answers (a wrong
// database named in Chinese, never the password), the switch on saving, the administrators'
// settings card that applies at the next start, the log's 电脑 column on a server, and a start
// that cannot reach its server landing on the screen with 重试连接 and the way back to this PC.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const { startHarness } = require('./harness.js')

const SECRET = 'Pw-秘密-4411'
const clusterScript = path.resolve(__dirname, '../../scripts/pg-test-cluster')

let work
let clusterDir
let server // { host, user }
let h
let page

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-conn-'))
  clusterDir = fs.mkdtempSync(path.join(os.tmpdir(), 'halvora-pg-'))
  const conninfo = execFileSync(clusterScript, ['start', clusterDir], { encoding: 'utf8' }).trim()
  const kv = Object.fromEntries(conninfo.split(/\s+/).map((p) => p.split('=')))
  server = { host: kv.host, user: kv.user }
  h = await startHarness({ devserverArgs: ['--connection-file', path.join(work, 'first.json')] })
  page = await h.newPage()
})

after(async () => {
  await h?.close()
  if (clusterDir) execFileSync(clusterScript, ['stop', clusterDir])
  if (work) fs.rmSync(work, { recursive: true, force: true })
})

const toast = (text) => page.locator('.toast', { hasText: text })

async function fillServer(form, fields) {
  await form.locator('.connection-mode', { hasText: '连接服务器（多台电脑共用）' }).click()
  for (const [name, value] of Object.entries(fields)) await form.locator(`input[name=${name}]`).fill(String(value))
}

test('a first start reaches a server from the sign-in screen, tested and saved', async () => {
  await page.goto(h.url('/login'))
  await page.locator('.auth-links a', { hasText: '连接服务器（多台电脑共用）' }).click()
  await page.waitForURL((u) => u.hash === '#/connection')
  const form = page.locator('.connection-form')
  await form.locator('.connection-mode.active', { hasText: '单机使用（本机数据）' }).waitFor()
  await fillServer(form, { host: server.host, port: 5432, database: 'nosuch', user: server.user, password: SECRET })

  await form.locator('button', { hasText: '测试连接' }).click()
  const answer = form.locator('.connection-tested.bad')
  await answer.waitFor()
  const said = await answer.innerText()
  assert.match(said, /服务器上没有名为“nosuch”的数据库/)
  assert.ok(!said.includes(SECRET))

  await form.locator('input[name=database]').fill('postgres')
  await form.locator('button', { hasText: '测试连接' }).click()
  await form.locator('.connection-tested.ok', { hasText: '连接成功：这是一个空数据库' }).waitFor()
  assert.equal(fs.existsSync(path.join(work, 'first.json')), false, '测试连接 saves nothing')
  await h.screenshot(page, 'connection-first-start')

  await form.locator('button', { hasText: '保存并打开' }).click()
  await page.waitForURL((u) => u.hash === '#/register')
  await toast('已连接数据库服务器').waitFor()
  await page.locator('.auth-hint', { hasText: '账号与密码保存在共用的服务器数据库' }).waitFor()
  assert.equal((await h.bridge('GetConnectionStatus')).mode, 'server')
  const settings = await h.bridge('GetConnectionSettings')
  assert.equal(settings.password, '')
  assert.equal(settings.passwordSaved, true)
})

test('the settings card shows the server, keeps the password unseen and applies a switch at the next start', async () => {
  await h.createAdminAndLogin(page, { username: 'boss', password: 'boss123', landing: '/settings' })
  await page.locator('.settings-tabs .tab', { hasText: '参数设置' }).click()
  const card = page.locator('.connection-settings')
  await card.locator('.connection-now', { hasText: `当前：连接服务器（多台电脑共用）：postgres@${server.host}:5432` }).waitFor()
  await page.locator('.side-foot', { hasText: '服务器 · 多台电脑共用' }).waitFor()
  assert.ok(!(await page.locator('.side-foot').textContent()).includes('本地单机'))
  const password = card.locator('input[name=password]')
  assert.equal(await password.inputValue(), '')
  assert.equal(await password.getAttribute('placeholder'), '已保存密码，留空则不变')
  assert.ok(!(await page.content()).includes(SECRET))

  await card.locator('.connection-mode', { hasText: '单机使用（本机数据）' }).click()
  await card.locator('button', { hasText: '保存设置' }).click()
  await toast('连接设置已保存，重新启动程序后生效').waitFor()
  await card.locator('.connection-restart', { hasText: '重新启动程序后生效' }).waitFor()
  assert.equal((await h.bridge('GetConnectionStatus')).mode, 'server', 'this start stays on the server')
  await h.screenshot(page, 'connection-settings-card')
})

test('on a server the log names the PC of each row in its last column', async () => {
  await page.goto(h.url('/logs'))
  await page.locator('.log-table thead th', { hasText: '电脑' }).waitFor()
  assert.deepEqual(await page.locator('.log-table thead th').allTextContents(), [
    '操作时间',
    '操作人',
    '操作类型',
    '操作内容',
    '操作结果',
    '电脑',
  ])
  await page.locator('.log-table tbody tr td.log-host').first().waitFor()
  const hosts = await page.locator('.log-table tbody td.log-host').allTextContents()
  assert.ok(hosts.length >= 2, JSON.stringify(hosts))
  assert.ok(hosts.every((name) => name.trim() === os.hostname()), JSON.stringify(hosts))
})

test('a start that cannot reach its server says why, retries, and can go back to this PC', async () => {
  const file = path.join(work, 'failing.json')
  const saved = { mode: 'server', host: server.host, port: 5432, database: 'later_db', user: server.user, password: SECRET }
  fs.writeFileSync(file, JSON.stringify(saved), { mode: 0o600 })
  const second = await startHarness({ devserverArgs: ['--connection-file', file] })
  try {
    const p = await second.newPage()
    await p.goto(second.url('/dashboard'))
    await p.waitForURL((u) => u.hash === '#/connection')
    const failure = p.locator('.connection-failed')
    await failure.waitFor()
    assert.match(await failure.innerText(), /连接数据库服务器失败：服务器上没有名为“later_db”的数据库/)
    assert.ok(!(await p.content()).includes(SECRET))
    await second.screenshot(p, 'connection-failed-start')

    await p.locator('button', { hasText: '重试连接' }).click()
    await p.locator('.toast', { hasText: '服务器上没有名为“later_db”的数据库' }).waitFor()
    assert.equal(p.url().endsWith('#/connection'), true)

    const form = p.locator('.connection-form')
    await form.locator('.connection-mode', { hasText: '单机使用（本机数据）' }).click()
    await form.locator('button', { hasText: '保存并打开' }).click()
    await p.waitForURL((u) => u.hash === '#/register')
    assert.equal((await second.bridge('GetConnectionStatus')).mode, 'local')
    assert.ok(fs.existsSync(path.join(second.dataDir, 'halvora.db')))
    assert.deepEqual(second.pageErrors, [])
  } finally {
    await second.close()
  }
  assert.deepEqual(h.pageErrors, [])
})

test('立即重启 opens the saved choice at once in the harness, and this seat signs in again there', async () => {
  // Still on the server, with this PC's file saved for the next start.
  await page.goto(h.url('/settings'))
  await page.locator('.settings-tabs .tab', { hasText: '参数设置' }).click()
  const card = page.locator('.connection-settings')
  const banner = card.locator('.connection-restart', { hasText: '重新启动程序后生效' })
  await banner.waitFor()
  await banner.scrollIntoViewIfNeeded()
  await h.screenshot(page, 'connection-restart-now')
  await banner.locator('button', { hasText: '立即重启' }).click()
  await toast('已重新打开本机数据').waitFor()
  // This PC's file has no account yet: on to creating its first administrator.
  await page.waitForURL((u) => u.hash === '#/register')
  const st = await h.bridge('GetConnectionStatus')
  assert.equal(st.mode, 'local')
  assert.equal(st.restartNeeded, false)
  assert.equal((await h.bridge('GetSession')).loggedIn, false)

  // With nothing saved for later there is nothing to restart for.
  await h.createAdminAndLogin(page, { username: 'owner', password: 'owner123', landing: '/settings' })
  await page.locator('.settings-tabs .tab', { hasText: '参数设置' }).click()
  await card.locator('.connection-now', { hasText: '当前：单机使用（本机数据）' }).waitFor()
  await card.locator('.connection-note').waitFor()
  assert.equal(await card.locator('button', { hasText: '立即重启' }).count(), 0)
  assert.deepEqual(h.pageErrors, [])
})
