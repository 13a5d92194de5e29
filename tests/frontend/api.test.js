import { readFileSync } from 'node:fs'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const branding = JSON.parse(readFileSync(new URL('../../branding.json', import.meta.url), 'utf8'))

// Each test gets a fresh copy of the module: the bridge, once found, is remembered.
async function freshApi(bridge) {
  vi.resetModules()
  if (bridge === undefined) delete globalThis.window
  else globalThis.window = { halvora: { App: bridge } }
  return import('../../frontend/src/api.js')
}

afterEach(() => {
  delete globalThis.window
  vi.useRealTimers()
})

describe('callBackend', () => {
  it('rejects with the desktop-client message when no bridge exists', async () => {
    const { api, callBackend } = await freshApi(undefined)
    await expect(callBackend('GetBootstrap')).rejects.toThrow('后端服务未连接，请通过桌面客户端运行本软件')
    await expect(api.ListOrders({})).rejects.toThrow('后端服务未连接，请通过桌面客户端运行本软件')
  })

  it('finds a bridge injected after the module loaded and keeps using it', async () => {
    const { api } = await freshApi(undefined)
    await expect(api.Ping()).rejects.toThrow('后端服务未连接')
    const first = { Ping: vi.fn(async () => 'first') }
    globalThis.window = { halvora: { App: first } }
    await expect(api.Ping()).resolves.toBe('first')
    globalThis.window = { halvora: { App: { Ping: async () => 'second' } } }
    await expect(api.Ping()).resolves.toBe('first')
  })

  it.each([
    ['missing member', {}],
    ['member that is not a function', { SaveOrder: 42 }],
  ])('rejects a %s with 接口不存在', async (_, bridge) => {
    const { api } = await freshApi(bridge)
    await expect(api.SaveOrder({})).rejects.toThrow('接口不存在：SaveOrder')
  })

  it('passes every argument through and resolves with the result', async () => {
    const SaveOrder = vi.fn(async (input, flag) => ({ ok: true, message: '订单已保存', id: input.id + 1, flag }))
    const { api } = await freshApi({ SaveOrder })
    const res = await api.SaveOrder({ id: 4 }, true)
    expect(res).toEqual({ ok: true, message: '订单已保存', id: 5, flag: true })
    expect(SaveOrder).toHaveBeenCalledWith({ id: 4 }, true)
  })

  it('rejects with the backend error text', async () => {
    const { api } = await freshApi({ GetOrder: async () => Promise.reject(new Error('请先登录')) })
    await expect(api.GetOrder(1)).rejects.toThrow('请先登录')
  })

  it('turns a bare rejection value into an Error that keeps the text', async () => {
    const { api } = await freshApi({ GetOrder: () => Promise.reject('订单不存在') })
    const err = await api.GetOrder(1).catch((e) => e)
    expect(err).toBeInstanceOf(Error)
    expect(err.message).toBe('订单不存在')
  })

  it('turns a member that throws synchronously into a rejection', async () => {
    const { api } = await freshApi({
      Boom() {
        throw new Error('坏了')
      },
    })
    await expect(api.Boom()).rejects.toThrow('坏了')
  })

  it('is not mistaken for a promise', async () => {
    const { api } = await freshApi({})
    expect(api.then).toBeUndefined()
    await expect(Promise.resolve(api)).resolves.toBe(api)
  })
})

describe('showToast', () => {
  beforeEach(() => vi.useFakeTimers())

  it('hides the toast 2600 ms after it appears', async () => {
    const { showToast, state } = await freshApi({})
    showToast('客户已保存')
    expect(state.toast).toEqual({ show: true, type: 'success', message: '客户已保存' })
    vi.advanceTimersByTime(2599)
    expect(state.toast.show).toBe(true)
    vi.advanceTimersByTime(1)
    expect(state.toast.show).toBe(false)
  })

  it('replaces an earlier toast at once and gives the new one its full time', async () => {
    const { showToast, state } = await freshApi({})
    showToast('第一条')
    vi.advanceTimersByTime(2000)
    showToast('第二条', 'error')
    expect(state.toast).toEqual({ show: true, type: 'error', message: '第二条' })
    vi.advanceTimersByTime(2000) // the first timer would have fired here
    expect(state.toast.show).toBe(true)
    vi.advanceTimersByTime(600)
    expect(state.toast.show).toBe(false)
  })
})

describe('state, bootstrap and sign-out', () => {
  const admin = { id: 1, username: 'boss', displayName: '老板', role: 'admin', createdAt: '2025-01-01 09:00:00' }
  const info = { name: '栎桥', nameEn: 'Halvora', productId: 'halvora', version: '1.0.0', developer: 'D', phone: 'P', brand: 'B' }

  it('starts signed out with the build-time maker texts', async () => {
    const { state } = await freshApi({})
    expect(state.loaded).toBe(false)
    expect(state.user).toBeNull()
    expect(state.info).toEqual({
      name: '栎桥',
      nameEn: 'Halvora',
      version: '1.0.0',
      developer: branding.developer,
      phone: branding.phone,
      brand: branding.brand,
    })
  })

  it.each([
    ['signed in', { loggedIn: true, user: admin }, admin],
    ['signed out', { loggedIn: false, user: null }, null],
    ['a user without loggedIn', { loggedIn: false, user: admin }, null],
    ['no session at all', undefined, null],
  ])('loadBootstrap fills the state when %s', async (_, session, user) => {
    const boot = { firstRun: true, session, info }
    const { loadBootstrap, state } = await freshApi({ GetBootstrap: async () => boot })
    await expect(loadBootstrap()).resolves.toBe(boot)
    expect(state).toMatchObject({ loaded: true, firstRun: true, info, user })
  })

  it('loadBootstrap leaves the state alone when the call fails', async () => {
    const { loadBootstrap, state } = await freshApi({
      GetBootstrap: async () => Promise.reject(new Error('数据库初始化失败：磁盘只读')),
    })
    const before = JSON.stringify(state)
    await expect(loadBootstrap()).rejects.toThrow('数据库初始化失败：磁盘只读')
    expect(JSON.stringify(state)).toBe(before)
  })

  it.each([
    [admin, true],
    [{ ...admin, role: 'user' }, false],
    [{ ...admin, role: 'Admin' }, false],
    [null, false],
  ])('isAdmin for %j is %s', async (user, expected) => {
    const { isAdmin, state } = await freshApi({})
    state.user = user
    expect(isAdmin()).toBe(expected)
  })

  it('logout calls Logout and clears the user', async () => {
    const Logout = vi.fn(async () => null)
    const { logout, state } = await freshApi({ Logout })
    state.user = admin
    await logout()
    expect(Logout).toHaveBeenCalledOnce()
    expect(state.user).toBeNull()
  })

  it('logout clears the user even when the call fails, and reports the failure', async () => {
    const { logout, state } = await freshApi({ Logout: async () => Promise.reject(new Error('断开')) })
    state.user = admin
    await expect(logout()).rejects.toThrow('断开')
    expect(state.user).toBeNull()
  })
})
