import { createRouter } from 'vue-router'
import AppShell from './components/AppShell.vue'
import { api, state, loadBootstrap, isAdmin } from './api.js'

// A start whose records could not be opened (its server out of reach) shows why, with the way out.
async function recordsFailed() {
  try {
    return (await api.GetConnectionStatus())?.state === 'failed'
  } catch {
    return false
  }
}

// Screens are split out and loaded on first use. `public` marks the sign-in screens; `admin`
// marks screens for administrators only. Children inherit nothing from the frame.
export const routes = [
  { path: '/login', component: () => import('./views/LoginView.vue'), meta: { public: true } },
  { path: '/register', component: () => import('./views/RegisterView.vue'), meta: { public: true } },
  { path: '/connection', component: () => import('./views/ConnectionView.vue'), meta: { public: true } },
  {
    path: '/',
    component: AppShell,
    children: [
      { path: '', redirect: '/dashboard' },
      { path: 'dashboard', component: () => import('./views/DashboardView.vue') },
      { path: 'customers', component: () => import('./views/CustomersView.vue') },
      { path: 'customers/new', component: () => import('./views/CustomerForm.vue') },
      { path: 'customers/:id/edit', component: () => import('./views/CustomerForm.vue') },
      { path: 'customers/:id', component: () => import('./views/CustomerDetail.vue') },
      { path: 'orders', component: () => import('./views/OrdersView.vue') },
      { path: 'orders/new', component: () => import('./views/OrderForm.vue') },
      { path: 'orders/:id/edit', component: () => import('./views/OrderForm.vue') },
      { path: 'orders/:id', component: () => import('./views/OrderDetail.vue') },
      { path: 'orders/:id/payment', component: () => import('./views/PaymentForm.vue') },
      { path: 'payments', component: () => import('./views/PaymentsView.vue') },
      { path: 'production', component: () => import('./views/ProductionBoardView.vue') },
      { path: 'installations', component: () => import('./views/InstallScheduleView.vue') },
      { path: 'finance', component: () => import('./views/FinanceView.vue') },
      { path: 'materials', component: () => import('./views/MaterialsView.vue') },
      { path: 'logs', component: () => import('./views/LogsView.vue'), meta: { admin: true } },
      { path: 'documents/:kind', component: () => import('./views/DocumentPreview.vue') },
      { path: 'settings', component: () => import('./views/SettingsView.vue') },
      { path: 'about', component: () => import('./views/AboutView.vue') },
    ],
  },
  { path: '/:pathMatch(.*)*', redirect: '/dashboard' },
]

export async function accessGuard(to) {
  // A failed bootstrap (store not ready, no bridge) counts as signed out and is retried next time.
  if (!state.loaded) {
    try {
      await loadBootstrap()
    } catch {
      /* treated as signed out */
      if (to.path !== '/connection' && (await recordsFailed())) return { path: '/connection' }
    }
  }
  if (to.meta.public) return true
  if (!state.user) return { path: '/login', query: { redirect: to.fullPath } }
  if (to.meta.admin && !isAdmin()) return { path: '/dashboard' }
  return true
}

// Once someone is signed in, the other screens' code is fetched while the page is idle, so the
// first click on a screen waits for its data only, not for its code as well.
function prefetchScreens() {
  if (typeof document === 'undefined') return
  const later = window.requestIdleCallback || ((fn) => setTimeout(fn, 200))
  later(() => {
    for (const child of routes.find((r) => r.path === '/').children) {
      if (typeof child.component === 'function') child.component().catch(() => {})
    }
  })
}

export function createAppRouter(history) {
  const router = createRouter({ history, routes })
  router.beforeEach(accessGuard)
  let prefetched = false
  router.afterEach((to) => {
    if (prefetched || to.meta.public || !state.user) return
    prefetched = true
    prefetchScreens()
  })
  return router
}
