// The settings and about screens against the real backend: tabs by role, account management,
// parameters, the password checks, backup and the two-step restore back to the sign-in screen.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const { startHarness } = require('./harness.js')

const branding = JSON.parse(fs.readFileSync(path.resolve(__dirname, '../../branding.json'), 'utf8'))

let h
let page
// Names of the bridge operations the page called, in order.
const calls = []

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  // Every toast text the page shows, so a test can tell that one never appeared.
  await page.addInitScript(() => {
    window.__toasts = []
    let last = ''
    new MutationObserver(() => {
      const el = document.querySelector('.toast')
      const text = el ? el.textContent.trim() : ''
      if (text && text !== last) window.__toasts.push(text)
      last = text
    }).observe(document, { subtree: true, childList: true, characterData: true })
  })
  page.on('request', (req) => {
    const m = /\/bridge\/([^/?#]+)$/.exec(req.url())
    if (m) calls.push(decodeURIComponent(m[1]))
  })
  await h.createAdminAndLogin(page, { username: 'boss', password: 'boss123', displayName: '店铺老板', landing: '/settings' })
})

after(async () => {
  await h?.close()
})

const waitForHash = (hash) => page.waitForURL((u) => u.hash === hash)
const toast = (text) => page.locator('.toast', { hasText: text })
const tabLabels = () => page.locator('.settings-tabs .tab').allTextContents().then((l) => l.map((s) => s.trim()))
const activeTab = () => page.locator('.settings-tabs .tab.active').textContent().then((s) => s.trim())
const accountRow = (username) => page.locator(`.account-card tbody tr[data-username="${username}"]`)

async function openTab(label) {
  await page.locator('.settings-tabs .tab', { hasText: label }).click()
  assert.equal(await activeTab(), label)
}

// Runs `act` and answers the operations it called.
async function callsDuring(act) {
  const start = calls.length
  await act()
  return calls.slice(start)
}

test('an administrator sees four tabs and opens on the accounts', async () => {
  await page.locator('.account-card').waitFor()
  assert.equal((await page.locator('.page-title').textContent()).trim(), '系统设置')
  assert.equal((await page.locator('.page-sub').textContent()).trim(), '账号权限 · 数据备份 · 系统参数')
  assert.deepEqual(await tabLabels(), ['账号管理', '参数设置', '数据备份', '修改密码'])
  assert.equal(await activeTab(), '账号管理')
  assert.equal(await page.locator('.card').count(), 1)
})

test('account management', async (t) => {
  await t.test('the own row has no delete button', async () => {
    const own = accountRow('boss')
    await own.waitFor()
    assert.equal((await own.locator('td').nth(2).textContent()).trim(), '管理员')
    assert.equal(await own.locator('button', { hasText: '删除' }).count(), 0)
    assert.equal(await own.locator('button', { hasText: '编辑' }).count(), 1)
  })

  await t.test('the form checks the name and a new password before calling', async () => {
    const form = page.locator('.account-card .inline-form')
    assert.equal((await form.locator('.inline-form-title').textContent()).trim(), '新增账号')
    const sent = await callsDuring(async () => {
      await form.locator('button', { hasText: '保存账号' }).click()
      await toast('请填写用户名').waitFor()
      await form.locator('input[name=username]').fill('  clerk  ')
      await form.locator('input[name=password]').fill('12345')
      await form.locator('button', { hasText: '保存账号' }).click()
      await toast('新账号密码至少 6 位').waitFor()
    })
    assert.deepEqual(sent.filter((op) => op === 'SaveUser'), [])
  })

  await t.test('a new ordinary account is saved and listed with a delete button', async () => {
    const form = page.locator('.account-card .inline-form')
    await form.locator('input[name=displayName]').fill('业务员小王')
    await form.locator('input[name=password]').fill('clerk123')
    await form.locator('button', { hasText: '保存账号' }).click()
    await toast('账号已创建').waitFor()
    const row = accountRow('clerk')
    await row.waitFor()
    assert.equal((await row.locator('td').nth(1).textContent()).trim(), '业务员小王')
    assert.equal((await row.locator('td').nth(2).textContent()).trim(), '普通用户')
    assert.equal(await form.locator('input[name=username]').inputValue(), '')
  })

  await t.test('editing fills the form; deletion asks first and can be withdrawn', async () => {
    const row = accountRow('clerk')
    await row.locator('button', { hasText: '编辑' }).click()
    const form = page.locator('.account-card .inline-form')
    assert.equal((await form.locator('.inline-form-title').textContent()).trim(), '编辑账号')
    assert.equal(await form.locator('input[name=username]').inputValue(), 'clerk')
    assert.equal(await form.locator('input[name=password]').inputValue(), '')
    assert.match(await form.innerText(), /重置密码（留空不改）/)
    await form.locator('button', { hasText: '清空' }).click()
    assert.equal((await form.locator('.inline-form-title').textContent()).trim(), '新增账号')

    const sent = await callsDuring(async () => {
      await row.locator('button', { hasText: '删除' }).click()
      await row.locator('button', { hasText: '确认删除' }).waitFor()
      await row.locator('button', { hasText: '取消' }).click()
      await row.locator('button', { hasText: '删除' }).waitFor()
    })
    assert.deepEqual(sent.filter((op) => op === 'DeleteUser'), [])
    await h.screenshot(page, 'settings-accounts')
  })
})

test('parameters keep their bounds and hints', async () => {
  await openTab('参数设置')
  const card = page.locator('.params-card')
  const days = card.locator('input[name=reminderDays]')
  const months = card.locator('input[name=logRetentionMonths]')
  assert.equal(await days.inputValue(), '7')
  assert.equal(await months.inputValue(), '3')
  assert.deepEqual([await days.getAttribute('min'), await days.getAttribute('max')], ['0', '90'])
  assert.deepEqual([await months.getAttribute('min'), await months.getAttribute('max')], ['1', '36'])
  const text = await card.innerText()
  assert.match(text, /工作台与回款对账页提前 N 天提醒即将到期回款。/)
  assert.match(text, /软件启动时自动清理超过保留期的日志，默认 3 个月。/)

  await days.fill('91')
  await card.locator('button', { hasText: '保存设置' }).click()
  await toast('提醒天数需在 0-90 之间').waitFor()
  await days.fill('14')
  await months.fill('')
  await card.locator('button', { hasText: '保存设置' }).click()
  await toast('设置已保存').waitFor()
  assert.deepEqual(await h.bridge('GetSettings'), { reminderDays: 14, logRetentionMonths: 3 })
  await h.screenshot(page, 'settings-params')
})

test('parameters: Enter saves, and a retention above 36 months is refused under the field', async () => {
  await openTab('参数设置')
  const card = page.locator('.params-card')
  const months = card.locator('input[name=logRetentionMonths]')
  await months.fill('37')
  await card.locator('.field-error', { hasText: '日志保留月数最多 36 个月' }).waitFor()
  let sent = 0
  const count = (r) => r.url().endsWith('/bridge/SaveSettings') && sent++
  page.on('request', count)
  await months.press('Enter')
  await card.locator('button', { hasText: '保存设置' }).click()
  await h.idle(page)
  page.off('request', count)
  assert.equal(sent, 0)
  assert.equal((await h.bridge('GetSettings')).logRetentionMonths, 3)

  await months.fill('36')
  assert.equal(await card.locator('.field-error').count(), 0)
  await h.afterAnswer(page, 'SaveSettings', () => months.press('Enter'))
  await toast('设置已保存').waitFor()
  assert.equal((await h.bridge('GetSettings')).logRetentionMonths, 36)
  assert.equal((await h.bridge('SaveSettings', { reminderDays: 14, logRetentionMonths: 3 })).ok, true)
})

test('the password checks come in order and only then is the backend asked', async () => {
  await openTab('修改密码')
  const card = page.locator('.password-card')
  const fill = async (oldPassword, newPassword, confirm) => {
    await card.locator('input[name=oldPassword]').fill(oldPassword)
    await card.locator('input[name=newPassword]').fill(newPassword)
    await card.locator('input[name=confirmPassword]').fill(confirm)
  }
  const cases = [
    ['', '', '', '请填写原密码和新密码'],
    ['boss123', '', 'x', '请填写原密码和新密码'],
    ['boss123', '12345', 'other', '新密码至少 6 位'],
    ['boss123', 'newpass1', 'newpass2', '两次输入的新密码不一致'],
  ]
  const sent = await callsDuring(async () => {
    for (const [o, n, c, message] of cases) {
      await fill(o, n, c)
      await card.locator('button', { hasText: '保存新密码' }).click()
      await toast(message).waitFor()
    }
  })
  assert.deepEqual(sent.filter((op) => op === 'ChangePassword'), [])

  await fill('wrong-old', 'newpass1', 'newpass1')
  await card.locator('button', { hasText: '保存新密码' }).click()
  await toast('原密码不正确').waitFor()
  assert.equal(await card.locator('input[name=newPassword]').inputValue(), 'newpass1')

  await fill('boss123', 'newpass1', 'newpass1')
  await card.locator('button', { hasText: '保存新密码' }).click()
  await toast('密码修改成功').waitFor()
  for (const name of ['oldPassword', 'newPassword', 'confirmPassword'])
    assert.equal(await card.locator(`input[name=${name}]`).inputValue(), '')
  await h.screenshot(page, 'settings-password')
})

test('backup and the two-step restore', async (t) => {
  const backupFile = path.join(h.dataDir, '..', path.basename(h.dataDir) + '-备份.db')
  after(() => fs.rmSync(backupFile, { force: true }))

  await t.test('the data folder is shown and opened', async () => {
    await openTab('数据备份')
    const card = page.locator('.backup-card')
    assert.equal((await card.locator('[data-test=data-path]').textContent()).trim(), await h.bridge('GetDataPath'))
    assert.match(await card.innerText(), /数据库文件 halvora\.db 保存在软件目录，附件保存在 attachments 子目录。/)
    assert.match(await card.innerText(), /恢复数据会覆盖当前全部数据，恢复后需要重新登录，请务必确认已备份当前数据。/)
    await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/bridge/OpenPath')),
      card.locator('button', { hasText: '打开目录' }).click(),
    ])
    assert.deepEqual(await h.opened(), [await h.bridge('GetDataPath')])
  })

  await t.test('a cancelled backup shows nothing; a backup names its file', async () => {
    const card = page.locator('.backup-card')
    await h.queueDialog({ cancel: true })
    const toastsBefore = await page.evaluate(() => window.__toasts.length)
    const [answer] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/bridge/BackupDatabase')),
      card.locator('button', { hasText: '立即备份数据' }).click(),
    ])
    assert.equal((await answer.json()).result.message, '已取消备份')
    const shown = (await h.dialogs()).at(-1)
    assert.equal(shown.kind, 'save')
    assert.equal(shown.title, '备份数据')
    assert.match(shown.defaultName, /^Halvora备份_\d{8}_\d{6}\.db$/)

    await h.queueDialog({ path: backupFile })
    await card.locator('button', { hasText: '立即备份数据' }).click()
    await toast('备份成功：' + backupFile).waitFor()
    // The cancelled backup before it showed nothing at all.
    assert.deepEqual(await page.evaluate((n) => window.__toasts.slice(n), toastsBefore), ['备份成功：' + backupFile])
    assert.equal(fs.readFileSync(backupFile).subarray(0, 15).toString('latin1'), 'SQLite format 3')
    await h.screenshot(page, 'settings-backup')
  })

  await t.test('从备份恢复 only asks; a cancelled dialog shows its message and stays', async () => {
    const card = page.locator('.backup-card')
    const sent = await callsDuring(async () => {
      await card.locator('button', { hasText: '从备份恢复' }).click()
      await card.locator('button.danger', { hasText: '确认恢复' }).waitFor()
      await card.locator('button', { hasText: '取消' }).click()
      await card.locator('button', { hasText: '从备份恢复' }).waitFor()
    })
    assert.deepEqual(sent.filter((op) => op === 'RestoreDatabase'), [])

    await h.queueDialog({ cancel: true })
    await card.locator('button', { hasText: '从备份恢复' }).click()
    await h.screenshot(page, 'settings-restore-confirm')
    await card.locator('button', { hasText: '确认恢复' }).click()
    await page.locator('.toast.error', { hasText: '已取消恢复' }).waitFor()
    await card.locator('button', { hasText: '从备份恢复' }).waitFor()
    assert.equal(new URL(page.url()).hash, '#/settings')
  })

  await t.test('a successful restore lands on the sign-in screen', async () => {
    // Changed after the backup: the restore takes it back.
    const added = await h.bridge('SaveUser', { id: 0, username: 'temp', password: 'temp123', displayName: '', role: 'user' })
    assert.equal(added.ok, true, added.message)

    const card = page.locator('.backup-card')
    await h.queueDialog({ path: backupFile })
    await card.locator('button', { hasText: '从备份恢复' }).click()
    await card.locator('button', { hasText: '确认恢复' }).click()
    await waitForHash('#/login')
    await toast('数据已恢复，请重新登录').waitFor()
    await h.screenshot(page, 'settings-restored-login')
    assert.equal((await h.bridge('GetBootstrap')).session.loggedIn, false)

    // The restored accounts are the backup's: the password changed before it still works.
    await h.loginThroughUi(page, 'boss', 'newpass1', '/settings')
    await accountRow('clerk').waitFor()
    assert.equal(await accountRow('temp').count(), 0)
  })

  await t.test('撤销上次恢复 asks first, then puts back the data the restore replaced', async () => {
    await openTab('数据备份')
    const card = page.locator('.backup-card')
    const sent = await callsDuring(async () => {
      await card.locator('button', { hasText: '撤销上次恢复' }).click()
      await card.locator('button.danger', { hasText: '确认撤销' }).waitFor()
      await card.locator('button', { hasText: '取消' }).click()
      await card.locator('button', { hasText: '撤销上次恢复' }).waitFor()
    })
    assert.deepEqual(sent.filter((op) => op === 'UndoLastRestore'), [])

    await card.locator('button', { hasText: '撤销上次恢复' }).click()
    await card.locator('button', { hasText: '确认撤销' }).click()
    await waitForHash('#/login')
    await toast('数据已恢复，请重新登录').waitFor()
    await h.loginThroughUi(page, 'boss', 'newpass1', '/settings')
    await accountRow('temp').waitFor()
  })
})

test('the about screen shows the product and the maker', async () => {
  await page.goto(h.url('/about'))
  await page.locator('.about-card').waitFor()
  assert.equal((await page.locator('.page-title').textContent()).trim(), '关于我们')
  assert.equal((await page.locator('.page-sub').textContent()).trim(), '栎桥 · ' + branding.brand)
  const card = page.locator('.about-card')
  assert.equal(await card.locator('img').getAttribute('alt'), branding.brand)
  assert.equal((await card.locator('.about-name').textContent()).trim(), '栎桥')
  assert.equal((await card.locator('.about-en').textContent()).trim(), 'Halvora')
  const lines = await card.locator('.about-line').allTextContents()
  assert.deepEqual(lines.map((s) => s.trim()), [
    '面向广告牌设计 · 制作 · 安装小微企业的一体化经营管理软件',
    '版本 V1.0.0　·　产品 ID：halvora',
  ])
  const rows = await card.locator('.info-table tr').evaluateAll((trs) =>
    trs.map((tr) => [tr.querySelector('th').textContent.trim(), tr.querySelector('td').textContent.trim()]),
  )
  assert.deepEqual(rows.slice(0, 4), [
    ['品牌', branding.brand],
    ['开发者', branding.developer],
    ['技术服务', branding.phone + '（微信同步）'],
    ['运行模式', '本地单机 · 离线运行 · 数据本地 SQLite 存储'],
  ])
  assert.equal(rows[4][0], '版权所有')
  assert.ok(rows[4][1].includes(branding.brand))
  await h.screenshot(page, 'about')

  await page.locator('.about-foot button', { hasText: '返回' }).click()
  await waitForHash('#/settings')
})

test('an ordinary user sees only the password tab and loads no accounts', async () => {
  await page.locator('.user-block .btn-link', { hasText: '退出' }).click()
  await waitForHash('#/login')
  const sent = await callsDuring(async () => {
    await Promise.all([
      page.waitForResponse((r) => r.url().endsWith('/bridge/GetDataPath')),
      h.loginThroughUi(page, 'clerk', 'clerk123', '/settings'),
    ])
    await page.locator('.password-card button', { hasText: '保存新密码' }).click()
    await toast('请填写原密码和新密码').waitFor()
  })
  assert.deepEqual(await tabLabels(), ['修改密码'])
  assert.equal(await activeTab(), '修改密码')
  assert.ok(sent.includes('GetDataPath'))
  assert.deepEqual(sent.filter((op) => op === 'ListUsers' || op === 'GetSettings'), [])
  await h.screenshot(page, 'settings-ordinary-user')
  assert.deepEqual(h.pageErrors, [])
})
