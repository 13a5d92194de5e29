// The finance screen against the real backend: tabs in the route, the month picker reloading
// every list, the summary cards, the inline forms, the salary preview, one pending deletion for
// the whole screen, and the export.
'use strict'

const { test, before, after } = require('node:test')
const assert = require('node:assert/strict')
const { startHarness } = require('./harness.js')

const RED = 'rgb(245, 63, 63)'
const GREEN = 'rgb(0, 137, 42)'

let h
let page
// Every bridge call the page makes, as { op, args }.
let calls = []

before(async () => {
  h = await startHarness()
  await h.setClock('2025-03-05 10:00:00')
  page = await h.newPage()
  await page.clock.setFixedTime(new Date('2025-03-05T10:00:00'))
  page.on('request', (req) => {
    const m = /\/bridge\/([^/?]+)$/.exec(req.url())
    if (m && req.method() === 'POST') calls.push({ op: decodeURIComponent(m[1]), args: JSON.parse(req.postData() || '[]') })
  })
  await h.createAdminAndLogin(page)
  await seed()
})

after(async () => {
  await h?.close()
})

async function ok(op, ...args) {
  const r = await h.bridge(op, ...args)
  assert.equal(r.ok, true, `${op}: ${r.message}`)
  return r
}

// March and February books: a payment, other income, expenses and salary sheets in each.
async function seed() {
  const c = await ok('SaveCustomer', { name: '华联超市', category: '零售' })
  const order = await ok('SaveOrder', {
    id: 0,
    orderDate: '2025-02-01',
    customerId: c.id,
    projectName: '门头招牌',
    status: '未结款',
    invoiceStatus: '未开票',
    bom: [{ materialName: '铝板', qty: 1, price: 20000 }],
  })
  const pay = (amount, payDate) =>
    ok('SavePayment', { id: 0, orderId: order.id, amount, payDate, method: '微信', invoiceFlag: '未开票', remark: '' })
  await pay(3000, '2025-03-02')
  await pay(800, '2025-02-10')
  await ok('SaveIncome', { id: 0, name: '材料转卖', amount: 200, incomeDate: '2025-03-03', remark: '' })
  await ok('SaveIncome', { id: 0, name: '二月租赁', amount: 50, incomeDate: '2025-02-03', remark: '' })
  await ok('SaveExpense', { id: 0, type: '物料采购', orderId: order.id, amount: 1200, expenseDate: '2025-03-04', remark: '铝板' })
  await ok('SaveExpense', { id: 0, type: '房租', orderId: 0, amount: 4000, expenseDate: '2025-03-01', remark: '' })
  await ok('SaveExpense', { id: 0, type: '水电', orderId: 0, amount: 90, expenseDate: '2025-02-11', remark: '' })
  const wang = await ok('SaveEmployee', { id: 0, name: '王五', position: '安装工', phone: '', remark: '' })
  await ok('SaveEmployee', { id: 0, name: '李四', position: '设计师', phone: '', remark: '' })
  await ok('SaveSalary', { id: 0, employeeId: wang.id, employeeName: '王五', month: '2025-03', baseSalary: 3000, commission: 0, deduction: 0, payStatus: '未发放', remark: '' })
  await ok('SaveSalary', { id: 0, employeeId: wang.id, employeeName: '王五', month: '2025-02', baseSalary: 2800, commission: 0, deduction: 0, payStatus: '已发放', remark: '' })
}

const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim()
const colourOf = (locator) => locator.evaluate((el) => getComputedStyle(el).color)
const statValue = (key) => page.locator(`[data-stat=${key}] .stat-value`)
const toast = () => page.locator('.toast')
const rows = (card) => page.locator(`[data-card=${card}] tbody tr`)

// Opens the screen afresh and waits until its first load has run to its end: the staff register,
// fetched after every list, so no call of that load is still to come.
async function openFinance(query = '') {
  await page.goto('about:blank')
  calls = []
  await page.goto(h.url('/finance' + query))
  await h.answered(page, 'ListEmployees')
}

test('the route query chooses the tab, and choosing a tab names it in the route', async () => {
  await openFinance('?tab=salary')
  await page.locator('.tab.active', { hasText: '工资支出' }).waitFor()
  await rows('employees').filter({ hasText: '王五' }).waitFor()

  await openFinance('?tab=nonsense')
  await page.locator('.tab.active', { hasText: '营业收入' }).waitFor()
  await page.locator('.tab', { hasText: '费用支出' }).click()
  await page.waitForURL((u) => u.hash === '#/finance?tab=expense')
  await rows('expenses').filter({ hasText: '房租' }).waitFor()
})

test('the summary cards show the month, a loss in red', async () => {
  await openFinance()
  await page.locator('[data-stat=income] .stat-value', { hasText: '¥3,200.00' }).waitFor()
  assert.equal(await text(page.locator('[data-stat=income] .stat-extra')), '订单收款 ¥3,000.00 · 其他收入 ¥200.00')
  assert.equal(await text(statValue('expense')), '¥8,200.00')
  assert.equal(
    await text(page.locator('[data-stat=expense] .stat-extra')),
    '物料 ¥1,200.00 · 杂费 ¥4,000.00 · 工资 ¥3,000.00',
  )
  assert.equal(await text(statValue('profit')), '¥-5,000.00')
  assert.equal(await colourOf(statValue('profit')), RED)
  assert.equal(await colourOf(statValue('income')), GREEN)
  const payment = await rows('payments').first().locator('td').allInnerTexts()
  assert.equal(await rows('payments').count(), 1)
  assert.deepEqual([payment[0], ...payment.slice(2)], ['2025-03-02', '华联超市', '门头招牌', '¥3,000.00', '微信'])
  assert.match(payment[1], /^AD\d{11,}$/)
  await h.screenshot(page, 'finance-income')
})

test('switching the month reloads every list and figure for that month', async () => {
  await openFinance('?tab=salary')
  await rows('salaries').filter({ hasText: '¥3,000.00' }).waitFor()
  calls = []
  const picker = page.locator('.head-month')
  // The employee register is the last call of a reload once the order choices are in.
  await h.afterAnswer(page, 'ListEmployees', () => picker.getByRole('button', { name: '上个月' }).click())
  await picker.locator('.mp-field', { hasText: '2025-02' }).waitFor()
  assert.deepEqual(
    calls.map((c) => [c.op, c.args]),
    [
      ['GetFinanceOverview', ['2025-02']],
      ['ListPayments', ['', '2025-02']],
      ['ListIncomes', ['2025-02']],
      ['ListExpenses', ['2025-02', '']],
      ['ListSalaries', ['2025-02']],
      ['ListEmployees', []],
    ],
    'order choices are fetched once per visit',
  )
  await rows('salaries').filter({ hasText: '¥2,800.00' }).waitFor()
  assert.equal(await rows('salaries').count(), 1)
  assert.match(await text(page.locator('[data-card=salaries] .card-title .note')), /^2025-02 工资支出 ¥2,800\.00$/)
  assert.equal(await text(statValue('profit')), '¥-2,040.00')
  assert.equal(await colourOf(statValue('profit')), RED)

  // The other tabs show February too.
  await page.locator('.tab', { hasText: '营业收入' }).click()
  await rows('incomes').filter({ hasText: '二月租赁' }).waitFor()
  assert.equal(await rows('incomes').count(), 1)
  assert.equal(await rows('payments').count(), 1)
  await page.locator('.tab', { hasText: '费用支出' }).click()
  assert.equal(await text(rows('expenses')), '2025-02-11 水电 - - ¥90.00 - 编辑 删除')

  // A month picked in the panel, where nothing was booked.
  await picker.locator('.mp-field').click()
  await picker.getByRole('button', { name: '上一年' }).click()
  await picker.locator('.mp-month[data-month="2024-07"]').click()
  await page.locator('[data-card=expenses] td.empty', { hasText: '本月暂无支出记录' }).waitFor()
  assert.equal(await text(statValue('profit')), '¥0.00')
  assert.equal(await colourOf(statValue('profit')), GREEN)

  // "新增工资单" starts the form in the screen's month, not the calendar's.
  await picker.getByRole('button', { name: '下个月' }).click()
  await picker.locator('.mp-field', { hasText: '2024-08' }).waitFor()
  await page.locator('.tab', { hasText: '工资支出' }).click()
  await page.getByRole('button', { name: '新增工资单' }).click()
  assert.equal(await text(page.locator('[data-form=salary] [data-field=salaryMonth] .mp-field')), '2024-08')
})

test('the salary form: preview, the missing employee, and saving', async () => {
  await openFinance('?tab=salary')
  const form = page.locator('[data-form=salary]')
  await form.locator('input[name=baseSalary]').fill('3000')
  await form.locator('input[name=commission]').fill('500')
  await form.locator('input[name=deduction]').fill('')
  assert.equal(await form.locator('input[name=salaryPreview]').inputValue(), '¥3,500.00')

  calls = []
  await form.getByRole('button', { name: '保存工资单' }).click()
  await toast().filter({ hasText: '请选择员工' }).waitFor()
  assert.equal(await toast().evaluate((el) => el.classList.contains('error')), true)
  assert.deepEqual(calls, [], 'nothing is sent without an employee')

  await form.locator('select[name=salaryEmployee]').selectOption({ label: '李四' })
  await form.getByRole('button', { name: '保存工资单' }).click()
  await toast().filter({ hasText: '工资单已保存' }).waitFor()
  await rows('salaries').filter({ hasText: '李四' }).waitFor()
  const saved = calls.find((c) => c.op === 'SaveSalary').args[0]
  assert.equal(saved.employeeName, '李四')
  assert.equal(saved.deduction, 0)
  assert.equal(saved.month, '2025-03')
  assert.equal(await text(rows('salaries').filter({ hasText: '李四' }).locator('td').nth(5)), '¥3,500.00')
  // The form starts again once saved.
  assert.equal(await form.locator('select[name=salaryEmployee]').inputValue(), '0')
  assert.equal(await form.locator('input[name=salaryPreview]').inputValue(), '¥0.00')
  await h.screenshot(page, 'finance-salary')
})

test('only one row of the whole screen awaits its delete confirmation', async () => {
  await openFinance('?tab=salary')
  await rows('employees').filter({ hasText: '李四' }).waitFor()
  const confirmButtons = page.getByRole('button', { name: '确认删除' })
  await rows('salaries').first().getByRole('button', { name: '删除' }).click()
  assert.equal(await confirmButtons.count(), 1)
  const li = rows('employees').filter({ hasText: '李四' })
  await li.getByRole('button', { name: '删除' }).click()
  assert.equal(await confirmButtons.count(), 1)
  assert.equal(await li.getByRole('button', { name: '确认删除' }).count(), 1, 'the second row took the question')
  await li.getByRole('button', { name: '取消' }).click()
  assert.equal(await confirmButtons.count(), 0)

  calls = []
  await li.getByRole('button', { name: '删除' }).click()
  assert.deepEqual(calls, [], '"删除" alone calls nothing')
  await li.getByRole('button', { name: '确认删除' }).click()
  await toast().filter({ hasText: '员工已删除' }).waitFor()
  await li.waitFor({ state: 'detached' })
  assert.equal(await rows('employees').filter({ hasText: '王五' }).count(), 1)
  assert.equal(calls[0].op, 'DeleteEmployee')
  // The sheet saved for 李四 keeps its name.
  await rows('salaries').filter({ hasText: '李四' }).waitFor()
})

test('other income and expenses through the inline forms', async () => {
  await openFinance()
  const income = page.locator('[data-form=income]')
  await income.getByRole('button', { name: '保存收入' }).click()
  await toast().filter({ hasText: '请填写收入名称' }).waitFor()
  await income.locator('input[name=incomeName]').fill('  废料回收  ')
  await income.locator('input[name=incomeAmount]').fill('88.5')
  await income.getByRole('button', { name: '保存收入' }).click()
  await toast().filter({ hasText: '收入已保存' }).waitFor()
  await rows('incomes').filter({ hasText: '废料回收' }).waitFor()
  await page.locator('[data-stat=income] .stat-value', { hasText: '¥3,288.50' }).waitFor()

  await rows('incomes').filter({ hasText: '废料回收' }).getByRole('button', { name: '编辑' }).click()
  assert.equal(await text(income.locator('.inline-form-title')), '编辑其他收入')
  assert.equal(await income.locator('input[name=incomeName]').inputValue(), '废料回收')

  await page.locator('.tab', { hasText: '费用支出' }).click()
  const expense = page.locator('[data-form=expense]')
  assert.deepEqual(await expense.locator('select[name=expenseType] option').allInnerTexts(), [
    '物料采购', '房租', '水电', '运费', '外协加工', '其他',
  ])
  assert.equal(await expense.locator('select[name=expenseType]').inputValue(), '其他')
  // The first match of an empty search is the newest order.
  await h.pick(expense.locator('.record-picker'), '', 'AD')
  assert.match(await expense.locator('.picker-choice').innerText(), /门头招牌/)
  await expense.locator('input[name=expenseAmount]').fill('300')
  await expense.locator('input[name=expenseRemark]').fill('送货')
  await expense.getByRole('button', { name: '保存支出' }).click()
  await toast().filter({ hasText: '支出已保存' }).waitFor()
  const row = rows('expenses').filter({ hasText: '送货' })
  await row.waitFor()
  assert.equal(await text(row.locator('td').nth(3)), '门头招牌')
  assert.equal(await row.locator('.tag.gray').count(), 1)
  assert.equal(await rows('expenses').filter({ hasText: '物料采购' }).locator('.tag.orange').count(), 1)
  await h.screenshot(page, 'finance-expense')
})

test('the export: a saved file is named, a cancelled dialog says nothing', async () => {
  await openFinance()
  const file = h.dataDir + '/books'
  await h.queueDialog({ path: file })
  await page.getByRole('button', { name: '导出财务 Excel' }).click()
  await toast().filter({ hasText: '已导出：' + file + '.xlsx' }).waitFor()
  const shown = await h.dialogs()
  assert.match(shown[shown.length - 1].defaultName, /^收支明细_2025-03_\d{8}_\d{6}\.xlsx$/)

  await toast().waitFor({ state: 'detached' })
  await h.queueDialog({ cancel: true })
  await h.afterAnswer(page, 'ExportFinance', () => page.getByRole('button', { name: '导出财务 Excel' }).click())
  assert.equal(await toast().count(), 0)
  assert.deepEqual(h.pageErrors, [])
})

test('another month: the cards name it and new entries are dated inside it', async () => {
  await openFinance()
  assert.deepEqual(await page.locator('.stat-label').allInnerTexts(), ['本月总收入', '本月总支出', '本月纯利润'])
  const income = page.locator('[data-form=income]')
  assert.equal(await income.locator('input[name=incomeDate]').inputValue(), '2025-03-05')

  const picker = page.locator('.head-month')
  await h.afterAnswer(page, 'ListEmployees', () => picker.getByRole('button', { name: '上个月' }).click())
  assert.deepEqual(await page.locator('.stat-label').allInnerTexts(), ['2025年2月总收入', '2025年2月总支出', '2025年2月纯利润'])
  assert.equal(await income.locator('input[name=incomeDate]').inputValue(), '2025-02-01')
  await income.locator('input[name=incomeName]').fill('二月补录')
  await income.locator('input[name=incomeAmount]').fill('10')
  await income.getByRole('button', { name: '保存收入' }).click()
  await rows('incomes').filter({ hasText: '二月补录' }).waitFor()
  assert.match(await text(rows('incomes').filter({ hasText: '二月补录' })), /^2025-02-01 二月补录 ¥10\.00/)
  assert.equal(await income.locator('input[name=incomeDate]').inputValue(), '2025-02-01', 'the cleared form stays in the month')

  await page.locator('.tab', { hasText: '费用支出' }).click()
  assert.equal(await page.locator('[data-form=expense] input[name=expenseDate]').inputValue(), '2025-02-01')
  await h.screenshot(page, 'finance-another-month')

  // Back in the current month, new entries are dated today again.
  await h.afterAnswer(page, 'ListEmployees', () => picker.getByRole('button', { name: '下个月' }).click())
  assert.equal(await page.locator('[data-form=expense] input[name=expenseDate]').inputValue(), '2025-03-05')
})

const hold = (op) => h.hold(page, op)

test('until the month answers the screen says it is loading, never empty or ¥0.00; a failed load says why in place', async () => {
  await page.goto('about:blank')
  const releases = [await hold('ListExpenses'), await hold('GetFinanceOverview')]
  await page.goto(h.url('/finance?tab=expense'))
  await page.locator('[data-card=expenses] td.loading', { hasText: '正在加载' }).waitFor()
  await page.locator('.finance-loading .skeleton-bar').first().waitFor()
  assert.equal(await page.getByText('本月暂无支出记录').count(), 0)
  assert.equal(await page.locator('.stat-value', { hasText: '¥' }).count(), 0)
  assert.equal(await page.locator('[data-chart-of=expenses] [data-chart=loading]').count(), 1)
  await h.screenshot(page, 'finance-loading')
  for (const release of releases) await release()
  await rows('expenses').filter({ hasText: '房租' }).waitFor()
  await statValue('expense').filter({ hasText: /^¥[\d,]+\.\d\d$/ }).waitFor()
  assert.equal(await page.locator('.finance-loading').count(), 0)
  await h.answered(page, 'ListEmployees')
  assert.equal(await page.locator('td.loading').count(), 0)

  // Each tab's tables: the profit report too.
  const releaseProfit = await hold('GetProfitReport')
  await page.locator('.tab', { hasText: '利润分析' }).click()
  await page.locator('.profit-card td.loading', { hasText: '正在加载' }).waitFor()
  assert.equal(await page.getByText('所选月份暂无订单').count(), 0)
  await releaseProfit()
  await page.locator('.profit-card .profit-total').waitFor()
  assert.equal(await page.locator('.profit-card td.loading').count(), 0)

  await page.goto('about:blank')
  await page.route('**/bridge/ListExpenses', (route) => route.fulfill({ json: { error: '数据库已锁定' } }))
  await page.goto(h.url('/finance?tab=expense'))
  await page.locator('[data-card=expenses] td.load-error', { hasText: '数据库已锁定' }).waitFor()
  assert.equal(await page.getByText('本月暂无支出记录').count(), 0)
  await page.unroute('**/bridge/ListExpenses')
  await h.afterAnswer(page, 'ListEmployees', () => page.locator('td.load-error').getByRole('button', { name: '重试' }).click())
  await rows('expenses').filter({ hasText: '房租' }).waitFor()
  assert.equal(await page.locator('td.load-error').count(), 0)
  assert.deepEqual(h.pageErrors, [])
})
