// The materials screen against the real backend: the table with its filters and two-step delete,
// the inline form with its category combination box, and the focus rule of /materials?new=1.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

let h
let page

const BUILT_IN = ['钢材', '铝板', '亚克力', 'LED灯', '油漆', '五金配件', '其他']

before(async () => {
  h = await startHarness()
  page = await h.newPage()
  await h.createAdminAndLogin(page)
})

after(async () => {
  await h?.close()
})

const toast = (text) => page.locator('.toast', { hasText: text })
const form = () => page.locator('form.material-form')
const input = (name) => form().locator(`[name=${name}]`)
const rowOf = (name) => page.locator('table.data tbody tr', { has: page.locator('td.strong', { hasText: name }) })
const listedNames = () => page.locator('table.data tbody td.strong').allTextContents()
const filterChoices = async () => (await page.locator('select.category-filter option').allTextContents()).slice(1)
const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute('name') ?? '')
const rowCount = (n) => page.waitForFunction((want) => document.querySelectorAll('table.data tbody td.strong').length === want, n)

async function comboChoices() {
  await input('category').focus()
  await form().locator('.combo-menu').waitFor()
  const texts = await form().locator('.combo-item').allTextContents()
  return texts.map((s) => s.trim())
}

async function openScreen(route = '/materials') {
  await page.goto(h.url(route))
  await page.reload()
  await page.locator('.page-title', { hasText: '物料基础库' }).waitFor()
}

test('material catalogue through the screen', async (t) => {
  await t.test('an empty catalogue shows the built-in categories', async () => {
    await openScreen()
    await page.locator('td.empty', { hasText: '暂无物料档案，请在下方表单新增' }).waitFor()
    assert.equal((await page.locator('.count').textContent()).trim(), '共 0 条物料')
    assert.deepEqual(await filterChoices(), BUILT_IN)
    assert.equal((await form().locator('.inline-form-title').textContent()).trim(), '新增物料')
    assert.equal(await focusedName(), '')
  })

  await t.test('saving needs a name; a new category is offered after the save', async () => {
    await form().locator('button[type=submit]', { hasText: '保存物料' }).click()
    await toast('请填写物料名称').waitFor()

    await input('name').fill('  松木方  ')
    await input('materialName').fill('樟子松')
    await input('category').fill('木料')
    await input('spec').fill('40×60×4000')
    await input('unit').fill('根')
    await input('purchasePrice').fill('12.345')
    await input('historyPrice').fill('')
    await input('stock').fill('2.333')
    await h.screenshot(page, 'materials-form-filled')
    await form().locator('button[type=submit]').click()
    await toast('物料已保存').waitFor()
    await rowOf('松木方').waitFor()

    const row = rowOf('松木方')
    assert.deepEqual(
      (await row.locator('td').allTextContents()).slice(0, 9).map((s) => s.trim()),
      ['松木方', '樟子松', '木料', '40×60×4000', '根', '¥12.35', '¥0.00', '2.333', '-'],
    )
    // The form is empty again and the choices were reloaded with the new category first.
    assert.equal(await input('name').inputValue(), '')
    assert.equal(await input('category').inputValue(), '')
    await page.waitForFunction(() => document.querySelector('select.category-filter option:nth-child(2)')?.textContent === '木料')
    assert.deepEqual(await filterChoices(), ['木料', ...BUILT_IN])
    assert.deepEqual(await comboChoices(), ['木料', ...BUILT_IN])
    await h.screenshot(page, 'materials-combo-open')

    // A press on an entry takes its text and closes the list.
    await form().locator('.combo-item', { hasText: '铝板' }).click()
    assert.equal(await input('category').inputValue(), '铝板')
    assert.equal(await form().locator('.combo-menu').count(), 0)
    assert.equal(await focusedName(), 'category')
    await form().locator('button', { hasText: '清空' }).click()
  })

  await t.test('an empty category files the material under 其他', async () => {
    await input('name').fill('自攻螺丝')
    await input('spec').fill('M4×20')
    // The save before showed the same text: look only once this save's answer is in.
    await h.afterAnswer(page, 'SaveMaterial', () => form().locator('button[type=submit]').click())
    await toast('物料已保存').waitFor()
    await rowOf('自攻螺丝').waitFor()
    assert.equal((await rowOf('自攻螺丝').locator('.tag').textContent()).trim(), '其他')
    await page.locator('select.category-filter').selectOption('其他')
    await rowCount(1)
    assert.deepEqual(await listedNames(), ['自攻螺丝'])
    await page.locator('.toolbar .btn', { hasText: '重置' }).click()
    await rowCount(2)
  })

  await t.test('search matches the name, material name and 规格', async () => {
    await h.bridge('SaveMaterial', { id: 0, name: '亚克力板', materialName: 'PMMA', category: '亚克力', spec: '3mm', purchasePrice: 45 })
    await page.locator('.toolbar .btn', { hasText: '查询' }).click()
    await rowCount(3)
    await h.screenshot(page, 'materials-list')
    for (const [keyword, want] of [
      ['  pmma ', ['亚克力板']],
      ['M4', ['自攻螺丝']],
      ['松木', ['松木方']],
    ]) {
      await page.locator('input.search').fill(keyword)
      // Several keywords find one row each: the count alone cannot tell the lists apart.
      await h.afterAnswer(page, 'ListMaterials', () => page.locator('input.search').press('Enter'))
      assert.deepEqual(await listedNames(), want, keyword)
    }
    await page.locator('.toolbar .btn', { hasText: '重置' }).click()
    await rowCount(3)
    assert.equal(await page.locator('input.search').inputValue(), '')
  })

  await t.test('editing fills the form; 清空 returns to a new entry without saving', async () => {
    await rowOf('松木方').locator('button', { hasText: '编辑' }).click()
    assert.equal((await form().locator('.inline-form-title').textContent()).trim(), '编辑物料')
    assert.equal(await input('name').inputValue(), '松木方')
    assert.equal(await input('category').inputValue(), '木料')
    assert.equal(await input('purchasePrice').inputValue(), '12.35')

    await input('stock').fill('10')
    await form().locator('button', { hasText: '清空' }).click()
    assert.equal((await form().locator('.inline-form-title').textContent()).trim(), '新增物料')
    assert.equal(await input('name').inputValue(), '')
    assert.equal((await h.bridge('ListMaterials', '松木方', '')).at(0).stock, 2.333)

    await rowOf('松木方').locator('button', { hasText: '编辑' }).click()
    await input('stock').fill('8.5')
    await form().locator('button[type=submit]').click()
    await toast('物料已更新').waitFor()
    await page.waitForFunction(() => [...document.querySelectorAll('table.data tbody td')].some((td) => td.textContent.trim() === '8.5'))
    assert.equal((await form().locator('.inline-form-title').textContent()).trim(), '新增物料')
  })

  await t.test('deleting asks first', async () => {
    const row = rowOf('自攻螺丝')
    await row.locator('button', { hasText: '删除' }).click()
    await row.locator('button', { hasText: '取消' }).click()
    assert.equal(await page.locator('button', { hasText: '确认删除' }).count(), 0)
    await row.locator('button', { hasText: '删除' }).click()
    await row.locator('button', { hasText: '确认删除' }).click()
    await toast('物料已删除').waitFor()
    await row.waitFor({ state: 'detached' })
    // The remembered category stays among the choices, once they were reloaded after the rows.
    await h.idle(page)
    assert.ok((await filterChoices()).includes('其他'))
  })

  await t.test('the dashboard shortcut puts the cursor into the form', async () => {
    await openScreen('/materials?new=1')
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'name')
    await page.locator('input.search').focus()
    await page.locator('.page-actions .btn', { hasText: '新增物料' }).click()
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'name')

    await openScreen('/materials')
    assert.equal(await focusedName(), '')
  })

  assert.deepEqual(h.pageErrors, [])
})

test('Enter in the category box takes the category and does not save the material', async () => {
  await openScreen()
  await input('name').fill('回车测试物料')
  let saves = 0
  const count = (r) => r.url().endsWith('/bridge/SaveMaterial') && saves++
  page.on('request', count)
  for (const [typed, taken] of [
    [' 钢材 ', '钢材'],
    ['新分类', '新分类'],
  ]) {
    await input('category').fill(typed)
    await input('category').press('Enter')
    assert.equal(await input('category').inputValue(), taken)
    assert.equal(await form().locator('.combo-menu').count(), 0)
  }
  await h.idle(page)
  page.off('request', count)
  assert.equal(saves, 0)
  assert.equal(await input('name').inputValue(), '回车测试物料')
  await form().locator('button', { hasText: '清空' }).click()
})

// True once the form's first field has the cursor and lies wholly inside the window.
const formInView = () =>
  page.waitForFunction(() => {
    const el = document.querySelector('form.material-form [name=name]')
    const r = el.getBoundingClientRect()
    return document.activeElement === el && r.top >= 0 && r.bottom <= window.innerHeight
  })

test('on a long list 新增物料 and 编辑 bring the form into view with the cursor in it', async () => {
  for (let i = 1; i <= 40; i++) {
    await h.saved('SaveMaterial', { id: 0, name: `长列表物料${String(i).padStart(2, '0')}`, category: '钢材', unit: '根' })
  }
  await openScreen()
  await rowOf('长列表物料40').waitFor()
  const below = await input('name').evaluate((el) => el.getBoundingClientRect().top > window.innerHeight)
  assert.ok(below, 'the form starts below the window')

  await rowOf('长列表物料40').locator('button', { hasText: '编辑' }).click()
  await formInView()
  assert.equal(await input('name').inputValue(), '长列表物料40')

  await page.locator('main.shell-main').evaluate((el) => el.scrollTo(0, 0))
  await page.locator('.page-actions .btn', { hasText: '新增物料' }).click()
  await formInView()
  assert.equal((await form().locator('.inline-form-title').textContent()).trim(), '新增物料')
  assert.equal(await input('name').inputValue(), '')
  await h.screenshot(page, 'materials-new-on-long-list')
})

// Measured with this browser's font; the desktop window falls back to other fonts of the stack, so
// each placeholder must leave a tenth of its width to spare.
test('every placeholder on the materials screen fits its box', async () => {
  await openScreen()
  const cut = await page.evaluate(() => {
    const ctx = document.createElement('canvas').getContext('2d')
    return [...document.querySelectorAll('input[placeholder]')]
      .filter((el) => el.offsetParent)
      .map((el) => {
        const css = getComputedStyle(el)
        ctx.font = css.font
        const room = el.clientWidth - parseFloat(css.paddingLeft) - parseFloat(css.paddingRight)
        return { name: el.name || el.className, need: Math.ceil(ctx.measureText(el.placeholder).width), room }
      })
      .filter((f) => f.need * 1.1 > f.room)
  })
  assert.deepEqual(cut, [])
})
