// The application frame against the real backend: the guard, the two sign-in screens, the
// navigation frame and signing out.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

let h
let page

before(async () => {
  h = await startHarness()
  page = await h.newPage()
})

after(async () => {
  await h?.close()
})

const hashOf = () => new URL(page.url()).hash
const waitForHash = (hash) => page.waitForURL((u) => u.hash === hash)
const navLabels = () => page.locator('.side-nav .nav-item').allTextContents().then((l) => l.map((s) => s.trim()))
const toast = () => page.locator('.toast')

test('a signed-out visit lands on the sign-in screen', async () => {
  await page.goto(h.baseUrl)
  await waitForHash('#/login?redirect=/dashboard')
  await page.locator('.auth-card').waitFor()
  assert.equal(await page.title(), '栎桥 Halvora')
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN')
  assert.equal((await page.locator('.auth-title').textContent()).trim(), '登录栎桥')
  assert.match(await page.locator('.auth-hint').innerText(), /开发者：.+\u3000电话：.+（微信同步）/)
  assert.deepEqual(h.pageErrors, [])
})

test('first administrator, sign-in and redirect', async (t) => {
  await t.test('a new database shows the first-run hint', async () => {
    await page.goto(h.url('/login'))
    await page.reload()
    await page.locator('.auth-card .banner.info').waitFor()
    assert.match(await page.locator('.auth-card .banner.info').innerText(), /尚未创建管理员账号/)
    assert.match(await page.locator('.auth-hint').innerText(), /首次使用请创建管理员账号/)
  })

  await t.test('the register screen checks its fields before calling the backend', async () => {
    await page.locator('.auth-links a', { hasText: '创建管理员账号' }).click()
    await waitForHash('#/register')
    await page.locator('input[name=username]').fill('boss')
    await page.locator('input[name=password]').fill('secret1')
    await page.locator('input[name=confirm]').fill('secret2')
    await page.locator('input[name=confirm]').press('Enter')
    await page.locator('.auth-error', { hasText: '两次输入的密码不一致' }).waitFor()
    assert.equal((await h.bridge('GetBootstrap')).firstRun, true)
  })

  await t.test('creating the administrator returns to sign-in without the hint', async () => {
    await page.locator('input[name=displayName]').fill('店铺老板')
    await page.locator('input[name=confirm]').fill('secret1')
    await page.locator('button[type=submit]').click()
    await waitForHash('#/login')
    await toast().filter({ hasText: '管理员账号创建成功，请登录' }).waitFor()
    assert.equal(await page.locator('.auth-card .banner.info').count(), 0)
    assert.equal((await h.bridge('GetBootstrap')).firstRun, false)
    // With an administrator in place, creating one is no longer offered.
    assert.doesNotMatch(await page.locator('.auth-hint').innerText(), /首次使用请创建管理员账号/)
    assert.equal(await page.locator('.auth-links a', { hasText: '创建管理员账号' }).count(), 0)
  })

  await t.test('sign-in failures show in the error box, not as a toast', async () => {
    await page.goto(h.url('/orders'))
    await waitForHash('#/login?redirect=/orders')
    await page.locator('input[name=username]').fill('   ')
    await page.locator('input[name=password]').fill('secret1')
    await page.locator('input[name=password]').press('Enter')
    await page.locator('.auth-error', { hasText: '请输入用户名和密码' }).waitFor()

    await page.locator('input[name=username]').fill('boss')
    await page.locator('input[name=password]').fill('wrong-password')
    await page.locator('button[type=submit]').click()
    await page.locator('.auth-error', { hasText: '用户名或密码错误' }).waitFor()
    assert.equal(await toast().filter({ hasText: '用户名或密码错误' }).count(), 0)
    assert.equal(hashOf(), '#/login?redirect=/orders')
  })

  await t.test('the button is busy while signing in and the redirect target opens', async () => {
    // Hold the sign-in request so the busy state can be seen and a second press tried.
    let release
    const held = new Promise((resolve) => (release = resolve))
    let loginRequests = 0
    let seen
    const seenRequest = new Promise((resolve) => (seen = resolve))
    await page.route('**/bridge/Login', async (route) => {
      loginRequests += 1
      seen()
      await held
      await route.continue()
    })
    await page.locator('input[name=password]').fill('secret1')
    const button = page.locator('button[type=submit]')
    await button.click()
    await seenRequest
    assert.equal((await button.textContent()).trim(), '登录中…')
    assert.equal(await button.isDisabled(), true)
    await page.locator('input[name=password]').press('Enter')
    release()
    await waitForHash('#/orders')
    await page.unroute('**/bridge/Login')
    assert.equal(loginRequests, 1)
    await toast().filter({ hasText: '登录成功' }).waitFor()
  })

  await t.test('an administrator sees nine navigation items and the current one is active', async () => {
    await page.locator('.shell').waitFor()
    assert.deepEqual(await navLabels(), [
      '工作台首页', '客户管理', '订单与项目', '回款对账', '生产看板', '安装排期', '收支与工资', '物料基础库', '系统设置', '操作日志',
    ])
    assert.deepEqual(await page.locator('.nav-item.active').allTextContents().then((l) => l.map((s) => s.trim())), ['订单与项目'])
    assert.equal((await page.locator('.user-name').textContent()).trim(), '店铺老板')
    assert.equal((await page.locator('.user-block .tag').textContent()).trim(), '管理员')
    await page.goto(h.url('/logs'))
    await waitForHash('#/logs')
    // An order that exists: a missing one would send the screen on to the list by itself.
    const customer = await h.bridge('SaveCustomer', { name: '导航测试客户', category: '零售' })
    assert.equal(customer.ok, true, customer.message)
    const order = await h.bridge('SaveOrder', { customerId: customer.id, projectName: '导航测试订单', bom: [] })
    assert.equal(order.ok, true, order.message)
    await page.goto(h.url(`/orders/${order.id}/payment`))
    await page.locator('.page-sub', { hasText: '导航测试订单' }).waitFor()
    await page.locator('.nav-item.active', { hasText: '订单与项目' }).waitFor()
    await page.locator('.nav-item', { hasText: '工作台首页' }).click()
    await waitForHash('#/dashboard')
    assert.deepEqual(await page.locator('.nav-item.active').allTextContents().then((l) => l.map((s) => s.trim())), ['工作台首页'])
    await h.screenshot(page, 'shell-admin-dashboard')
  })

  await t.test('a redirect that is not an in-app path lands on the dashboard', async () => {
    await page.locator('.user-block .btn-link', { hasText: '退出' }).click()
    await waitForHash('#/login')
    await page.goto(h.url('/login?redirect=' + encodeURIComponent('https://example.invalid/')))
    await page.locator('input[name=username]').fill('boss')
    await page.locator('input[name=password]').fill('secret1')
    await page.locator('input[name=password]').press('Enter')
    await waitForHash('#/dashboard')
  })
})

test('an ordinary user and signing out', async (t) => {
  // Accounts are made by a signed-in administrator: the test before leaves one signed in.
  const { session } = await h.bridge('GetBootstrap')
  assert.equal(session.loggedIn, true)
  assert.equal(session.user.role, 'admin')
  const saved = await h.bridge('SaveUser', { id: 0, username: 'clerk', password: 'clerk123', displayName: '', role: 'user' })
  assert.equal(saved.ok, true, saved.message)

  await t.test('sees nine navigation items and is kept from the log', async () => {
    await page.locator('.user-block .btn-link', { hasText: '退出' }).click()
    await waitForHash('#/login')
    await h.loginThroughUi(page, 'clerk', 'clerk123')
    const labels = await navLabels()
    assert.equal(labels.length, 9)
    assert.ok(!labels.includes('操作日志'))
    assert.equal((await page.locator('.user-block .tag').textContent()).trim(), '普通用户')
    const shown = (await page.locator('.user-name').textContent()).trim()
    assert.equal((await page.locator('.avatar').textContent()).trim(), Array.from(shown)[0].toUpperCase())
    await page.goto(h.url('/logs'))
    await waitForHash('#/dashboard')
    await h.screenshot(page, 'shell-user-dashboard')
  })

  await t.test('退出 lands on sign-in and the back button stays there', async () => {
    await page.goto(h.url('/customers'))
    await waitForHash('#/customers')
    await page.locator('.user-block .btn-link', { hasText: '退出' }).click()
    await waitForHash('#/login')
    await toast().filter({ hasText: '已退出登录' }).waitFor()
    assert.equal((await h.bridge('GetBootstrap')).session.loggedIn, false)
    await page.goBack()
    await page.waitForURL((u) => u.hash.startsWith('#/login'))
    await page.locator('.auth-card').waitFor()
    assert.equal(await page.locator('.shell').count(), 0)
  })
  assert.deepEqual(h.pageErrors, [])
})

test('the devserver answers /favicon.ico with the program icon', async () => {
  const res = await fetch(h.baseUrl + 'favicon.ico')
  assert.equal(res.status, 200)
  assert.equal(res.headers.get('content-type'), 'image/png')
  const bytes = Buffer.from(await res.arrayBuffer())
  assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')])
  const icon = await fetch(h.baseUrl + 'favicon.png')
  assert.equal(icon.status, 200)
})
