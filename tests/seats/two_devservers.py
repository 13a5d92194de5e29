#!/usr/bin/env python3
"""Two harnesses on one server database, as two PCs of the shop would be.

A throwaway PostgreSQL cluster (scripts/pg-test-cluster) and two halvora-devserver processes on
its database, each with its own data folder. Through each one's HTTP bridge, as the page calls it:
new orders saved in parallel from both get distinct numbers and all show on both; the same order
opened on both and saved by one refuses the other's save with the stale-edit message; a payment
from each seat on the same order at the same moment leaves the order with the status its payments
give.

Usage: two_devservers.py PATH-TO-halvora-devserver SOURCE-DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import urllib.request

STALE = '该记录已被他人修改，请刷新后再编辑'
EACH = 12  # new orders saved by each seat in the parallel run


class Seat:
    def __init__(self, binary, data_dir, conninfo):
        self.proc = subprocess.Popen([binary, '--data-dir', data_dir, '--port', '0', '--pg', conninfo],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith('listening on '):
            self.proc.kill()
            raise SystemExit('the harness did not start: ' + line + self.proc.stderr.read())
        self.base = line.split('listening on ', 1)[1].strip().rstrip('/')

    def post(self, path, body):
        req = urllib.request.Request(self.base + path, data=json.dumps(body).encode(),
                                     headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read())

    def call(self, op, *args):
        answer = self.post('/bridge/' + op, list(args))
        if 'error' in answer:
            raise RuntimeError(op + ': ' + answer['error'])
        return answer['result']

    def saved(self, op, *args):
        r = self.call(op, *args)
        if not r.get('ok'):
            raise RuntimeError(op + ' refused: ' + json.dumps(r, ensure_ascii=False))
        return r

    def clock(self, now):
        self.post('/test/clock', {'now': now})

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL: ' + what)


def parallel(*jobs):
    """Runs the jobs at once, each in its own thread, and answers their results in order."""
    results = [None] * len(jobs)
    errors = []
    start = threading.Barrier(len(jobs))

    def run(i, job):
        start.wait()
        try:
            results[i] = job()
        except Exception as e:  # reported with the others, after every job ended
            errors.append(e)

    threads = [threading.Thread(target=run, args=(i, job)) for i, job in enumerate(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


def order_form(seat, oid):
    d = seat.call('GetOrder', oid)
    form = dict(d['order'])
    form['bom'] = d['bom']
    form['baseUpdatedAt'] = d['updatedAt']
    return form


def scenario(a, b):
    for s in (a, b):
        s.clock('2025-06-01 09:00:00')
    a.saved('CreateAdmin', 'boss', 'secret123', '老板')
    a.saved('Login', 'boss', 'secret123')
    b.saved('Login', 'boss', 'secret123')
    customer = a.saved('SaveCustomer', {'name': '华联超市'})['id']

    # New orders from both seats at once.
    def many(seat, tag):
        return [seat.saved('SaveOrder', {'customerId': customer, 'projectName': '%s-%d' % (tag, i)})
                for i in range(EACH)]
    from_a, from_b = parallel(lambda: many(a, '甲'), lambda: many(b, '乙'))
    answered = {r['id'] for r in from_a + from_b}
    check(len(answered) == 2 * EACH, 'parallel saves answered repeated ids: %s' % sorted(answered))
    numbers = {}
    for seat, name in ((a, 'A'), (b, 'B')):
        listed = {o['id']: o['orderNo'] for o in seat.call('ListOrders', {'keyword': '', 'status': ''})}
        check(set(listed) == answered, 'seat %s lists other orders than were saved: %s' % (name, sorted(listed)))
        numbers[name] = listed
    check(len(set(numbers['A'].values())) == 2 * EACH, 'parallel saves gave repeated order numbers: %s' % numbers['A'])
    check(numbers['A'] == numbers['B'], 'the seats show different order numbers')

    # The same order open on both seats; A saves first, B's later save is refused.
    line = {'materialName': '铝板', 'qty': 1, 'price': 100}
    oid = a.saved('SaveOrder', {'customerId': customer, 'projectName': '门头', 'bom': [line]})['id']
    mine, theirs = order_form(a, oid), order_form(b, oid)
    for s in (a, b):
        s.clock('2025-06-01 09:05:00')
    mine['remark'] = '甲改的'
    a.saved('SaveOrder', mine)
    theirs['remark'] = '乙改的'
    refused = b.call('SaveOrder', theirs)
    check(not refused.get('ok') and refused.get('message') == STALE,
          'the stale save from B was not refused with the message: %s' % json.dumps(refused, ensure_ascii=False))
    check(b.call('GetOrder', oid)['order']['remark'] == '甲改的', 'the refused save changed the order')
    # Read again, B's edit saves.
    again = order_form(b, oid)
    again['remark'] = '乙改的'
    b.saved('SaveOrder', again)
    check(a.call('GetOrder', oid)['order']['remark'] == '乙改的', 'B\'s fresh save is not seen by A')

    # One payment from each seat on the same order at the same moment (the quote is 100).
    cases = [
        ((50, 50), '已结清'),
        ((30, 20), '部分回款'),
        ((70, 40), '已结清'),
    ]
    for (pay_a, pay_b), status in cases:
        target = a.saved('SaveOrder', {'customerId': customer, 'projectName': '付款', 'bom': [line]})['id']
        parallel(lambda: a.saved('SavePayment', {'orderId': target, 'amount': pay_a}),
                 lambda: b.saved('SavePayment', {'orderId': target, 'amount': pay_b}))
        for seat, name in ((a, 'A'), (b, 'B')):
            d = seat.call('GetOrder', target)
            amounts = sorted(p['amount'] for p in d['payments'])
            check(amounts == sorted([pay_a, pay_b]), 'payments %s/%s: seat %s shows %s' % (pay_a, pay_b, name, amounts))
            check(d['order']['status'] == status, 'payments %s/%s: seat %s shows "%s", not "%s"'
                  % (pay_a, pay_b, name, d['order']['status'], status))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    binary, source = sys.argv[1], sys.argv[2]
    cluster_tool = os.path.join(source, 'scripts', 'pg-test-cluster')
    cluster = tempfile.mkdtemp(prefix='hvpg-seats-')
    folders = tempfile.mkdtemp(prefix='halvora-seats-')
    seats = []
    try:
        conninfo = subprocess.run([cluster_tool, 'start', cluster], check=True, capture_output=True,
                                  text=True).stdout.strip()
        for name in ('a', 'b'):
            os.makedirs(os.path.join(folders, name))
            seats.append(Seat(binary, os.path.join(folders, name), conninfo))
        scenario(*seats)
    finally:
        for s in seats:
            s.stop()
        subprocess.run([cluster_tool, 'stop', cluster], check=False)
        subprocess.run(['rm', '-rf', folders], check=False)
    if failures:
        raise SystemExit('%d check(s) failed' % len(failures))
    print('two seats on one server database: every check passed')


if __name__ == '__main__':
    main()
