import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('../../frontend/src/api.js', () => ({ showToast: vi.fn() }))
const { showToast } = await import('../../frontend/src/api.js')
const { toastAnswer, useCall } = await import('../../frontend/src/composables/useCall.js')

beforeEach(() => showToast.mockClear())

// A call the test finishes by hand, to look at the screen while it is still running.
function held() {
  let resolve, reject
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject, call: () => promise }
}

describe('run', () => {
  it('answers what the work answered and says nothing', async () => {
    const { run } = useCall()
    expect(await run(async () => [1, 2], '加载失败')).toEqual([1, 2])
    expect(showToast).not.toHaveBeenCalled()
  })

  it.each([
    ['the backend text', new Error('订单不存在'), '订单不存在'],
    ['the fallback for an empty text', new Error(''), '加载失败'],
    ['the fallback for a bare rejection', undefined, '加载失败'],
    ['the fallback for a thrown value without text', { code: 5 }, '加载失败'],
  ])('a failure toasts %s once, as an error', async (_, reason, text) => {
    const onError = vi.fn()
    const { run, busy } = useCall()
    expect(await run(() => Promise.reject(reason), '加载失败', { onError })).toBeUndefined()
    expect(showToast.mock.calls).toEqual([[text, 'error']])
    expect(onError).toHaveBeenCalledTimes(1)
    expect(busy.value).toBe(false)
  })

  it('a failure of a call the screen has moved past says nothing and does not act on it', async () => {
    const onError = vi.fn()
    const { run } = useCall()
    await run(() => Promise.reject(new Error('订单不存在')), '订单不存在', { stale: () => true, onError })
    expect(showToast).not.toHaveBeenCalled()
    expect(onError).not.toHaveBeenCalled()
  })

  it('is busy while the call runs, and until the last of two overlapping calls ends', async () => {
    const { run, busy } = useCall()
    const first = held()
    const second = held()
    expect(busy.value).toBe(false)
    const a = run(first.call, '保存失败')
    expect(busy.value).toBe(true)
    const b = run(second.call, '保存失败')
    first.resolve('x')
    await a
    expect(busy.value).toBe(true)
    second.reject(new Error('网络中断'))
    await b
    expect(busy.value).toBe(false)
    expect(showToast.mock.calls).toEqual([['网络中断', 'error']])
  })

  it('two screens keep their own busy flags', async () => {
    const one = useCall()
    const other = useCall()
    const call = held()
    const done = one.run(call.call, '保存失败')
    expect([one.busy.value, other.busy.value]).toEqual([true, false])
    call.resolve()
    await done
  })
})

describe('submit', () => {
  it.each([
    ['an ok answer', { ok: true, message: '客户已保存', id: 4 }, [['客户已保存', 'success']], true],
    ['a refusal', { ok: false, message: '客户名称已存在' }, [['客户名称已存在', 'error']], false],
    ['an empty answer', null, [['', 'error']], false],
  ])('%s is toasted as it came; only ok runs the follow-up', async (_, answer, toasts, followed) => {
    const onOk = vi.fn()
    const { submit } = useCall()
    expect(await submit(async () => answer, '保存失败', onOk)).toEqual(answer)
    expect(showToast.mock.calls).toEqual(toasts)
    expect(onOk.mock.calls).toEqual(followed ? [[answer]] : [])
  })

  it('a rejected call toasts the fallback and runs no follow-up', async () => {
    const onOk = vi.fn()
    const { submit } = useCall()
    expect(await submit(() => Promise.reject(new Error('')), '删除失败', onOk)).toBeUndefined()
    expect(showToast.mock.calls).toEqual([['删除失败', 'error']])
    expect(onOk).not.toHaveBeenCalled()
  })

  it('stays busy through an awaited follow-up', async () => {
    const { submit, busy } = useCall()
    const reload = held()
    const done = submit(async () => ({ ok: true, message: '已保存' }), '保存失败', () => reload.promise)
    await vi.waitFor(() => expect(showToast).toHaveBeenCalled())
    expect(busy.value).toBe(true)
    reload.resolve()
    await done
    expect(busy.value).toBe(false)
  })
})

describe('toastAnswer', () => {
  it.each([
    [{ ok: true, message: '已清理' }, true, ['已清理', 'success']],
    [{ ok: false, message: '' }, false, ['', 'error']],
    [undefined, false, ['', 'error']],
  ])('%j answers %j', (answer, ok, toast) => {
    expect(toastAnswer(answer)).toBe(ok)
    expect(showToast.mock.calls).toEqual([toast])
  })
})
