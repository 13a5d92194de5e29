#!/usr/bin/env python3
"""Kills the harness in the middle of payment saves and checks every order after a restart.

Several writers record, change and delete payments of a few orders as fast as the harness
answers; after a chosen number of acknowledged writes the harness is killed with SIGKILL. Started
again on the same folder, every acknowledged payment must still be there and every order's
settlement status must follow its payments. A few runs, each killed at a different moment.

Usage: payment_kill.py PATH-TO-halvora-devserver
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.request

RUNS = 4
WRITERS = 4
ORDERS = 6


class Harness:
    def __init__(self, binary, data_dir):
        self.proc = subprocess.Popen([binary, '--data-dir', data_dir, '--port', '0'],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith('listening on '):
            raise SystemExit('the harness did not start: ' + line)
        self.base = line.split('listening on ', 1)[1].strip().rstrip('/')

    def call(self, op, *args):
        req = urllib.request.Request(self.base + '/bridge/' + op, data=json.dumps(list(args)).encode(),
                                     headers={'Content-Type': 'application/json'})
        with urllib.request.urlopen(req, timeout=60) as r:
            answer = json.loads(r.read())
        if 'error' in answer:
            raise RuntimeError(op + ': ' + answer['error'])
        return answer['result']

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def expected_status(quote, paid):
    if quote > 0 and paid >= quote - 0.005:
        return '已结清'
    return '部分回款' if paid > 0 else '未结款'


def one_run(binary, seed):
    rng = random.Random(seed)
    data_dir = tempfile.mkdtemp(prefix='halvora-crash-')
    try:
        h = Harness(binary, data_dir)
        assert h.call('CreateAdmin', 'boss', 'secret1', '老板')['ok']
        assert h.call('Login', 'boss', 'secret1')['ok']
        customer = h.call('SaveCustomer', {'name': '压力客户'})['id']
        orders = []
        for i in range(ORDERS):
            r = h.call('SaveOrder', {'customerId': customer, 'projectName': '项目%d' % i, 'orderDate': '2025-05-01',
                                     'bom': [{'materialName': '板材', 'qty': 1, 'price': 30 + 10 * i}]})
            assert r['ok'], r
            orders.append(r['id'])

        kill_after = rng.randint(20, 120)
        acknowledged = {}  # payment id -> order id, for saves the harness answered
        deleted = set()
        lock = threading.Lock()
        done = threading.Event()
        count = [0]

        def writer(wseed):
            wr = random.Random(wseed)
            mine = []
            while not done.is_set():
                try:
                    roll = wr.random()
                    if mine and roll < 0.15:
                        pid = mine.pop(wr.randrange(len(mine)))
                        # A delete cut off by the kill may or may not have happened.
                        with lock:
                            deleted.add(pid)
                        ok = h.call('DeletePayment', pid)['ok']
                        if not ok:
                            raise RuntimeError('DeletePayment refused')
                    elif mine and roll < 0.3:
                        pid = wr.choice(mine)
                        order = wr.choice(orders)
                        ok = h.call('SavePayment', {'id': pid, 'orderId': order, 'amount': wr.choice([5, 10, 20])})['ok']
                        if ok:
                            with lock:
                                acknowledged[pid] = order
                    else:
                        order = wr.choice(orders)
                        r = h.call('SavePayment', {'orderId': order, 'amount': wr.choice([5, 10, 20, 35])})
                        if r['ok']:
                            mine.append(r['id'])
                            with lock:
                                acknowledged[r['id']] = order
                    with lock:
                        count[0] += 1
                        if count[0] >= kill_after:
                            done.set()
                except Exception:
                    done.set()

        threads = [threading.Thread(target=writer, args=(seed * 100 + i,)) for i in range(WRITERS)]
        for t in threads:
            t.start()
        done.wait()
        h.kill()
        for t in threads:
            t.join()

        h = Harness(binary, data_dir)
        try:
            assert h.call('Login', 'boss', 'secret1')['ok']
            rows = {r['id']: r for r in h.call('ListOrders', {})}
            payments = {p['id']: p for p in h.call('ListPayments', '', '')}
            for pid, order in acknowledged.items():
                if pid in deleted:
                    continue
                if pid not in payments:
                    raise SystemExit('run %d: acknowledged payment %d is gone' % (seed, pid))
            for oid in orders:
                row = rows[oid]
                paid = sum(p['amount'] for p in payments.values() if p['orderId'] == oid)
                want = expected_status(row['quoteAmount'], paid)
                if row['status'] != want:
                    raise SystemExit('run %d: order %d paid %.2f of %.2f shows "%s", not "%s"'
                                     % (seed, oid, paid, row['quoteAmount'], row['status'], want))
            print('run %d: killed after %d writes; %d payments, every order consistent'
                  % (seed, kill_after, len(payments)))
        finally:
            h.stop()
    finally:
        shutil.rmtree(data_dir, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    for run in range(1, RUNS + 1):
        one_run(sys.argv[1], run)


if __name__ == '__main__':
    main()
