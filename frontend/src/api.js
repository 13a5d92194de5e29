// The application layer every screen stands on: the one way to reach the backend, the shared
// state with the signed-in user, and the toast.
import { reactive } from 'vue'

const NOT_CONNECTED = '后端服务未连接，请通过桌面客户端运行本软件'
const TOAST_MS = 2600

// Build-time maker texts; the bootstrap record later replaces the whole `info` with the backend's copy.
const maker = typeof __BRAND__ === 'object' && __BRAND__ ? __BRAND__ : { developer: '', phone: '', brand: '' }

export const state = reactive({
  loaded: false,
  firstRun: false,
  info: {
    name: '栎桥',
    nameEn: 'Halvora',
    version: '1.0.0',
    developer: maker.developer,
    phone: maker.phone,
    brand: maker.brand,
  },
  user: null,
  toast: { show: false, type: 'success', message: '' },
})

// The window shell may inject its bridge after this module loads, so it is looked up at call time
// and only remembered once it has been seen.
let bridge = null

function findBridge() {
  if (bridge) return bridge
  const found = typeof window !== 'undefined' ? window.halvora?.App : undefined
  if (found && (typeof found === 'object' || typeof found === 'function')) bridge = found
  return bridge
}

export async function callBackend(name, ...args) {
  const app = findBridge()
  if (!app) throw new Error(NOT_CONNECTED)
  const fn = app[name]
  if (typeof fn !== 'function') throw new Error('接口不存在：' + name)
  try {
    return await fn.apply(app, args)
  } catch (err) {
    // Screens read `message`; a transport that rejects with a bare value must not lose its text.
    if (err instanceof Error) throw err
    throw new Error(typeof err === 'string' ? err : (err?.message ?? ''))
  }
}

// `api.SaveOrder(input)` calls the backend operation of that name. `then` is left undefined so
// the proxy is never mistaken for a promise when it passes through an `await`.
export const api = new Proxy(
  {},
  {
    get(_, name) {
      if (typeof name !== 'string' || name === 'then') return undefined
      return (...args) => callBackend(name, ...args)
    },
  },
)

let toastTimer = null

export function showToast(message, type = 'success') {
  state.toast.show = true
  state.toast.type = type
  state.toast.message = message
  clearTimeout(toastTimer)
  toastTimer = setTimeout(() => {
    state.toast.show = false
    toastTimer = null
  }, TOAST_MS)
}

// Rejects, leaving the state untouched, when the backend refuses (store not ready) or answers
// something that is not a bootstrap record.
export async function loadBootstrap() {
  const boot = await api.GetBootstrap()
  if (!boot || typeof boot !== 'object') throw new Error('启动信息无效')
  const session = boot.session
  const user = session && session.loggedIn ? (session.user ?? null) : null
  state.firstRun = !!boot.firstRun
  if (boot.info && typeof boot.info === 'object') state.info = boot.info
  state.user = user
  state.loaded = true
  return boot
}

export function isAdmin() {
  return !!state.user && state.user.role === 'admin'
}

// The local sign-out happens even when the call fails, so the screen never shows a user the
// person asked to leave; the failure is still passed on.
export async function logout() {
  try {
    await api.Logout()
  } finally {
    state.user = null
  }
}
