// What every successful restore ends with: the restored database has its own accounts, so the
// front end forgets the signed-in user and goes to the sign-in screen.
import { state, loadBootstrap } from './api.js'

export async function afterRestore(router) {
  state.user = null
  await router.replace('/login')
  // The restored database may hold no account yet; the sign-in screen's first-run hint follows it.
  loadBootstrap().catch(() => {})
}
