import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'

// A fresh router on a bridge whose bootstrap fails (the records could not be opened) and whose
// connection status answers `status`.
async function setup(status) {
  vi.resetModules()
  const GetBootstrap = vi.fn(async () => {
    throw new Error('数据库初始化失败：连接数据库服务器失败：无法连接到服务器 10.0.0.9:5432')
  })
  const GetConnectionStatus = vi.fn(async () => {
    if (status instanceof Error) throw status
    return status
  })
  globalThis.window = { halvora: { App: { GetBootstrap, GetConnectionStatus } } }
  const { createAppRouter } = await import('../../frontend/src/router.js')
  return createAppRouter(createMemoryHistory())
}

afterEach(() => {
  delete globalThis.window
})

describe('a start whose records could not be opened', () => {
  it.each([
    ['failed', { state: 'failed', mode: '', message: '连接数据库服务器失败：…' }, '/orders', '/connection'],
    ['failed, at the sign-in screen', { state: 'failed' }, '/login', '/connection'],
    ['failed, at the connection screen', { state: 'failed' }, '/connection', '/connection'],
    ['ready (another failure)', { state: 'ready', mode: 'local' }, '/orders', '/login?redirect=/orders'],
    ['without the status operation', new Error('接口不存在：GetConnectionStatus'), '/orders', '/login?redirect=/orders'],
  ])('%s %j: %s ends on %s', async (_, status, path, expected) => {
    const router = await setup(status)
    await router.push(path)
    expect(router.currentRoute.value.fullPath).toBe(expected)
  })
})
