#!/usr/bin/python3
"""Photo swaps per second through the cluster (PostgreSQL, two API nodes behind nginx) with one
worker node and with two, beside the single process with SQLite with one and two worker threads,
all in one run; and the time from a task's insert to a worker taking it, with nobody else
queueing. Usage: cluster_bench.py BUILD_DIR [SWAPS]

Each worker node runs one swap thread, so "two worker nodes" and "two threads" use the same two
cores. The clients are 8 threads, each with an account of its own, starting swaps and polling
them as the app does (every 0.1 s here, to measure the service rather than the app's 5 s).
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import shutil

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from cluster import Cluster, request  # noqa: E402

CLIENTS = 8


def claim_wait(admin_ports):
    """Sum and count of pellora_task_claim_wait_seconds over the given operators' ports."""
    total, count = 0.0, 0
    for port in admin_ports:
        text = request(port, "GET", "/metrics").body.decode()
        total += float(re.search(r"^pellora_task_claim_wait_seconds_sum (\S+)$", text, re.M)[1])
        count += int(re.search(r"^pellora_task_claim_wait_seconds_count (\S+)$", text, re.M)[1])
    return total, count


def prepare_users(port, photos, count):
    users = []
    for _ in range(count):
        token = request(port, "POST", "/sign_up_mobile").json()["text"]
        faces = []
        for endpoint, name, data in (("/upload_source_image", "a.png", photos["astronaut"]),
                                     ("/upload_target_image", "g.jpg", photos["grace"])):
            res = request(port, "POST", endpoint, token, files={"image": (name, data)})
            assert res.status == 200, res.body
            faces.append(res.json()["data"][0]["path"].rsplit("/", 1)[1].split(".")[0])
        users.append((token, faces[0], faces[1]))
    return users


def swap_and_wait(port, user):
    token, source, target = user
    res = request(port, "POST", "/start_swap", token,
                  fields={"type_swap": "ImageToImage", "source_num": source,
                          "target_num": target})
    assert res.status == 200, res.body
    task = res.json()["task_id"]
    while True:
        status = request(port, "GET", f"/check_status?task_id={task}", token).json()["status"]
        if status in ("Done", "Error"):
            assert status == "Done"
            return
        time.sleep(0.1)


def throughput(port, users, swaps):
    """Swaps per second with CLIENTS clients sharing `swaps` swaps."""
    remaining = [swaps]
    lock = threading.Lock()

    def client(user):
        while True:
            with lock:
                if remaining[0] == 0:
                    return
                remaining[0] -= 1
            swap_and_wait(port, user)

    began = time.time()
    threads = [threading.Thread(target=client, args=(u,)) for u in users]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return swaps / (time.time() - began)


def idle_claim_ms(port, admin_ports, user, rounds=10):
    before = claim_wait(admin_ports)
    for _ in range(rounds):
        swap_and_wait(port, user)
        time.sleep(0.3)
    after = claim_wait(admin_ports)
    return 1000 * (after[0] - before[0]) / max(1, after[1] - before[1])


def single_process(server_bin, photos, workers, swaps):
    root = tempfile.mkdtemp(prefix="pellora-bench-")
    proc = subprocess.Popen([server_bin, "--listen", "127.0.0.1:0", "--admin-listen",
                             "127.0.0.1:0", "--data-dir", root, "--workers", str(workers),
                             "--sign-ups-per-minute", "1000"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = proc.stdout.readline().decode()
        port = int(re.search(r"listening on http://[^:]+:(\d+)", line)[1])
        admin = int(re.search(r"operators on [^:]+:(\d+)", line)[1])
        users = prepare_users(port, photos, CLIENTS)
        swap_and_wait(port, users[0])  # models loaded, caches warm
        rate = throughput(port, users, swaps)
        return rate, idle_claim_ms(port, [admin], users[0])
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(root, ignore_errors=True)


def cluster_run(server_bin, photos, worker_nodes, swaps):
    cluster = Cluster(server_bin, workers=worker_nodes,
                      node_args=["--sign-ups-per-minute", "1000"],
                      worker_args=["--workers", "1"])
    try:
        cluster.start()
        lb = cluster.nginx_port
        users = prepare_users(lb, photos, CLIENTS)
        for user in users[:worker_nodes]:
            swap_and_wait(lb, user)
        rate = throughput(lb, users, swaps)
        return rate, idle_claim_ms(lb, [w.admin_port for w in cluster.workers], users[0])
    finally:
        cluster.stop()
        cluster.cleanup()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    swaps = int(sys.argv[2]) if len(sys.argv) > 2 else 48
    server_bin = os.path.join(build, "server", "pellora-server")
    photos_dir = os.environ.get("PELLORA_TEST_PHOTOS", os.path.join(build, "server", "test-photos"))
    photos = {"astronaut": open(os.path.join(photos_dir, "astronaut.png"), "rb").read(),
              "grace": open(os.path.join(photos_dir, "grace_hopper.jpg"), "rb").read()}
    load = os.getloadavg()[0]
    rows = []
    for name, run in (("one process, SQLite, 1 worker thread",
                       lambda: single_process(server_bin, photos, 1, swaps)),
                      ("cluster, PostgreSQL, 1 worker node",
                       lambda: cluster_run(server_bin, photos, 1, swaps)),
                      ("one process, SQLite, 2 worker threads",
                       lambda: single_process(server_bin, photos, 2, swaps)),
                      ("cluster, PostgreSQL, 2 worker nodes",
                       lambda: cluster_run(server_bin, photos, 2, swaps))):
        rate, claim = run()
        rows.append((name, rate, claim))
        print(f"{name:42s} {rate:6.2f} swaps/s   insert to claim {claim:7.1f} ms", flush=True)
    base1, base2 = rows[0][1], rows[2][1]
    print(f"cluster / one process: 1 worker {rows[1][1] / base1:.2f}, 2 workers "
          f"{rows[3][1] / base2:.2f}; 2 worker nodes / 1: {rows[3][1] / rows[1][1]:.2f}")
    print(f"load average at the start {load:.1f}, at the end {os.getloadavg()[0]:.1f} "
          f"({os.cpu_count()} cores), {swaps} swaps per row, {CLIENTS} clients")


if __name__ == "__main__":
    main()
