import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'

const admin = { id: 1, username: 'boss', displayName: '老板', role: 'admin', createdAt: '2025-01-01 09:00:00' }
const operator = { id: 2, username: 'xiaoli', displayName: '', role: 'user', createdAt: '2025-01-02 09:00:00' }

function bootstrapFor(user) {
  return { firstRun: false, session: { loggedIn: !!user, user }, info: { name: '栎桥', nameEn: 'Halvora' } }
}

// A fresh router and application state on top of a scripted bridge.
async function setup(GetBootstrap) {
  vi.resetModules()
  globalThis.window = { halvora: { App: { GetBootstrap } } }
  const { createAppRouter } = await import('../../frontend/src/router.js')
  const api = await import('../../frontend/src/api.js')
  const router = createAppRouter(createMemoryHistory())
  return { router, state: api.state }
}

async function landing(router, path) {
  await router.push(path)
  return router.currentRoute.value.fullPath
}

afterEach(() => {
  delete globalThis.window
})

describe('access guard', () => {
  it.each([
    ['/orders', '/login?redirect=/orders'],
    ['/customers/7/edit', '/login?redirect=/customers/7/edit'],
    ['/', '/login?redirect=/dashboard'],
    ['/nonsense', '/login?redirect=/dashboard'],
    ['/login', '/login'],
    ['/register', '/register'],
  ])('signed out, %s ends on %s', async (path, expected) => {
    const { router } = await setup(async () => bootstrapFor(null))
    expect(await landing(router, path)).toBe(expected)
  })

  it('the redirect target keeps its own query through the round trip', async () => {
    const { router } = await setup(async () => bootstrapFor(null))
    await router.push({ path: '/orders', query: { keyword: 'a&b', status: '已结清' } })
    const target = router.currentRoute.value.query.redirect
    expect(router.currentRoute.value.path).toBe('/login')
    expect(router.resolve(target).query).toEqual({ keyword: 'a&b', status: '已结清' })
  })

  it.each([
    ['user', '/logs', '/dashboard', operator],
    ['user', '/orders/5/payment', '/orders/5/payment', operator],
    ['user', '/settings', '/settings', operator],
    ['admin', '/logs', '/logs', admin],
    ['admin', '/', '/dashboard', admin],
    ['admin', '/nonsense/deeper', '/dashboard', admin],
    ['admin', '/login', '/login', admin],
  ])('signed in as %s, %s ends on %s', async (_, path, expected, user) => {
    const { router } = await setup(async () => bootstrapFor(user))
    expect(await landing(router, path)).toBe(expected)
  })

  it('static segments win over the id parameter', async () => {
    const { router } = await setup(async () => bootstrapFor(admin))
    const names = async (path) => {
      await router.push(path)
      const route = router.currentRoute.value
      return [route.matched.at(-1).path, route.params.id ?? null]
    }
    expect(await names('/customers/new')).toEqual(['/customers/new', null])
    expect(await names('/customers/12')).toEqual(['/customers/:id', '12'])
    expect(await names('/orders/new')).toEqual(['/orders/new', null])
    expect(await names('/orders/3/edit')).toEqual(['/orders/:id/edit', '3'])
    expect(await names('/orders/3/payment')).toEqual(['/orders/:id/payment', '3'])
  })

  it('treats a failed bootstrap as signed out and tries again on the next navigation', async () => {
    let ready = false
    const GetBootstrap = vi.fn(async () => {
      if (!ready) throw new Error('数据库初始化失败：无法打开')
      return bootstrapFor(admin)
    })
    const { router, state } = await setup(GetBootstrap)
    expect(await landing(router, '/orders')).toBe('/login?redirect=/orders')
    expect(state.loaded).toBe(false)
    ready = true
    expect(await landing(router, '/orders')).toBe('/orders')
    expect(state.loaded).toBe(true)
    const calls = GetBootstrap.mock.calls.length
    await router.push('/payments')
    expect(GetBootstrap.mock.calls.length).toBe(calls)
  })

  it('without any bridge the sign-in screen is shown', async () => {
    vi.resetModules()
    delete globalThis.window
    const { createAppRouter } = await import('../../frontend/src/router.js')
    const router = createAppRouter(createMemoryHistory())
    expect(await landing(router, '/dashboard')).toBe('/login?redirect=/dashboard')
  })

  it('follows the state: after sign-out a protected screen leads back to sign-in', async () => {
    const { router, state } = await setup(async () => bootstrapFor(admin))
    expect(await landing(router, '/customers')).toBe('/customers')
    state.user = null
    expect(await landing(router, '/orders')).toBe('/login?redirect=/orders')
  })
})
