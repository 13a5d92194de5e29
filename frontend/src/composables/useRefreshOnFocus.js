// Other windows and other seats change the same records, so a screen coming back into view (its
// window focused again, or its page visible again) reads its list afresh. Only `refresh` runs:
// a form being typed into keeps what it holds. One return after leaving refreshes once, though
// both the focus and the visibility events announce it.
import { getCurrentScope, onScopeDispose } from 'vue'

export function useRefreshOnFocus(refresh) {
  if (!getCurrentScope() || typeof window === 'undefined' || typeof document === 'undefined') return
  let away = false
  const leave = () => (away = true)
  const back = () => {
    if (!away) return
    away = false
    refresh()
  }
  const visibility = () => (document.visibilityState === 'hidden' ? leave() : back())
  window.addEventListener('blur', leave)
  window.addEventListener('focus', back)
  document.addEventListener('visibilitychange', visibility)
  onScopeDispose(() => {
    window.removeEventListener('blur', leave)
    window.removeEventListener('focus', back)
    document.removeEventListener('visibilitychange', visibility)
  })
}
