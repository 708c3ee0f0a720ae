#!/usr/bin/python3
"""The service on many machines, all on this one: PostgreSQL, two API nodes behind nginx and two
worker nodes (see cluster.py). Usage: cluster-test.py BUILD_DIR

Checks, in order: the schema is migrated once though every node starts at once; a swap started
through one API node is polled and fetched through the other; a photo swap through the balancer
(the service's contract tests, run against the balancer); a worker killed with SIGKILL during a
video swap, the task finishing on the other worker with a whole video, its two runs counted; the
sign-up rate limit and the per-user queue limit holding across both API nodes, with the client's
address taken from the balancer only; an API node killed while requests go on through the other;
the database restarted under the nodes, which reconnect with nothing lost.
"""

import concurrent.futures
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cluster import Cluster, request  # noqa: E402

SIGN_UPS_PER_MINUTE = 12  # bursts of 24 per client address
MAX_TASKS = 2


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def sign_up(port, source="127.0.0.1"):
    res = request(port, "POST", "/sign_up_mobile", source=source)
    check(res.status == 200, f"sign-up answered {res.status}: {res.body[:200]}")
    return res.json()["text"]


def face_numbers(res):
    check(res.status == 200, f"upload answered {res.status}: {res.body[:200]}")
    return [p["path"].rsplit("/", 1)[1].split(".")[0] for p in res.json()["data"]]


def user_with_photos(port, photos):
    token = sign_up(port)
    source = face_numbers(request(port, "POST", "/upload_source_image", token,
                                  files={"image": ("a.png", photos["astronaut"])}))
    target = face_numbers(request(port, "POST", "/upload_target_image", token,
                                  files={"image": ("g.jpg", photos["grace"])}))
    return token, source[0], target[0]


def start_swap(port, token, source, target, kind="ImageToImage"):
    return request(port, "POST", "/start_swap", token,
                   fields={"type_swap": kind, "source_num": source, "target_num": target,
                           "realistic": "false", "enhancement": "false"})


def wait_status(port, token, task, timeout, wanted=("Done", "Error")):
    deadline = time.time() + timeout
    status = None
    while time.time() < deadline:
        res = request(port, "GET", f"/check_status?task_id={task}", token)
        if res.status == 200:
            status = res.json()["status"]
            if any(status.startswith(w) for w in wanted):
                return status
        time.sleep(0.3)
    raise Failure(f"task {task} still {status} after {timeout} s")


def frames_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(out.returncode == 0, f"ffprobe cannot read {path}: {out.stderr.decode()[:300]}")
    return int(out.stdout.decode().strip())


def make_clip(photo, clip, seconds, fps):
    subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-loop",
                    "1", "-i", photo, "-t", str(seconds), "-r", str(fps), "-vf",
                    "scale=320:376", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip], check=True)


def retry_until_ok(call, timeout):
    """For the moments right after a database restart: a 503 is allowed, for a while."""
    deadline = time.time() + timeout
    while True:
        res = call()
        if res.status != 503 or time.time() > deadline:
            return res
        time.sleep(0.5)


def run(build):
    server_bin = os.path.join(build, "server", "pellora-server")
    photos_dir = os.environ.get("PELLORA_TEST_PHOTOS", os.path.join(build, "server", "test-photos"))
    photos = {"astronaut": open(os.path.join(photos_dir, "astronaut.png"), "rb").read(),
              "grace": open(os.path.join(photos_dir, "grace_hopper.jpg"), "rb").read()}
    cluster = Cluster(server_bin,
                      node_args=["--sign-ups-per-minute", str(SIGN_UPS_PER_MINUTE),
                                 "--max-tasks-per-user", str(MAX_TASKS)],
                      worker_args=["--workers", "1", "--lease", "3", "--poll", "5"])
    steps = []

    def step(name):
        steps.append(name)
        print(f"cluster: {name}", flush=True)

    try:
        step("PostgreSQL, two API nodes, two workers and nginx start")
        cluster.start()
        api1, api2 = cluster.api
        lb = cluster.nginx_port
        logs = "".join(n.log() for n in cluster.api + cluster.workers)
        check(logs.count("database schema migrated to version 1") == 1,
              "the schema must be migrated exactly once")
        check(cluster.psql("pellora", "SELECT max(version) FROM schema_migrations") != "",
              "no schema version recorded")

        step("a swap started on one API node is polled and fetched on the other")
        token, source, target = user_with_photos(api1.port, photos)
        started = start_swap(api1.port, token, source, target)
        check(started.status == 200, f"start_swap answered {started.status}: {started.body}")
        task = started.json()["task_id"]
        check(wait_status(api2.port, token, task, 120) == "Done", "the swap did not end Done")
        result = request(api2.port, "GET", f"/get_result?task_id={task}", token)
        check(result.status == 200 and result.body[:8] == b"\x89PNG\r\n\x1a\n",
              "the other node does not serve the result")
        face = request(api2.port, "GET", "/get_source_faces", token)
        check(face.status == 200 and len(face.json()["data"]) == 1, "faces differ between nodes")

        step("the contract tests pass against the balancer")
        contract = os.path.join(build, "server", "server_test_server_contract")
        if os.path.exists(contract):
            out = subprocess.run([contract], env=dict(
                os.environ, PELLORA_TEST_SERVICE_URL=f"http://127.0.0.1:{lb}",
                PELLORA_TEST_PHOTOS=photos_dir), stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT)
            check(out.returncode == 0, "contract tests failed against the cluster:\n" +
                  out.stdout.decode(errors="replace")[-4000:])
        else:
            print("cluster: (no contract test binary in this build; skipped)")

        step("a worker killed during a video swap: the other worker finishes it")
        clip = os.path.join(cluster.root, "clip.mp4")
        make_clip(os.path.join(photos_dir, "grace_hopper.jpg"), clip, 10, 15)
        vtoken = sign_up(lb)
        vsource = face_numbers(request(lb, "POST", "/upload_source_image", vtoken,
                                       files={"image": ("a.png", photos["astronaut"])}))[0]
        vtarget = face_numbers(request(lb, "POST", "/upload_target_video", vtoken,
                                       files={"video": ("c.mp4", open(clip, "rb").read())}))[0]
        started = start_swap(lb, vtoken, vsource, vtarget, "ImageToVideo")
        check(started.status == 200, f"video start_swap answered {started.status}")
        vtask = started.json()["task_id"]
        wait_status(lb, vtoken, vtask, 120, wanted=("Processing ",))
        holder = cluster.psql("pellora", f"SELECT worker FROM tasks WHERE id = {vtask}")
        victim = next((w for w in cluster.workers if f":{w.pid()}:" in holder), None)
        check(victim is not None, f"no worker holds the running video swap ({holder!r})")
        survivor = next(w for w in cluster.workers if w is not victim)
        victim.kill(signal.SIGKILL)
        check(wait_status(lb, vtoken, vtask, 300) == "Done", "the video swap did not end Done")
        runs = cluster.psql("pellora", f"SELECT attempts, worker IS NULL FROM tasks "
                                       f"WHERE id = {vtask}")
        check(runs == "2|t", f"expected two counted runs, got {runs}")
        check(f"ImageToVideo" in request(survivor.admin_port, "GET", "/metrics").body.decode(),
              "the surviving worker did not run the video")
        video = request(lb, "GET", f"/get_result?task_id={vtask}", vtoken)
        check(video.status == 200, f"video result answered {video.status}")
        fetched = os.path.join(cluster.root, "result.mp4")
        with open(fetched, "wb") as f:
            f.write(video.body)
        check(frames_of(fetched) == frames_of(clip), "the result is not the whole video")
        victim.start().wait_listening()

        step("the sign-up rate limit holds across both API nodes, per client address")
        burst = 2 * SIGN_UPS_PER_MINUTE
        began = time.time()
        answers = [request(lb, "POST", "/sign_up_mobile", source="127.0.0.5").status
                   for _ in range(burst + 6)]
        refill = (time.time() - began) * SIGN_UPS_PER_MINUTE / 60
        granted = answers.count(200)
        check(burst <= granted <= burst + int(refill) + 1,
              f"{granted} of {len(answers)} sign-ups granted (a burst of {burst} expected; two "
              f"nodes each with its own limit would grant {2 * burst})")
        check(request(lb, "POST", "/sign_up_mobile", source="127.0.0.6").status == 200,
              "another client address is held to the first one's limit")
        # Straight to a node, the header is anyone's to write: it must not pick the bucket.
        direct = [request(api1.port, "POST", "/sign_up_mobile", source="127.0.0.7",
                          headers={"X-Forwarded-For": f"198.51.100.{i}"}).status
                  for i in range(burst + 4)]
        check(direct.count(429) >= 2,
              "X-Forwarded-For from a client that is no proxy was believed")

        step("the per-user queue limit holds across both API nodes")
        for worker in cluster.workers:
            worker.proc.send_signal(signal.SIGSTOP)
        try:
            qtoken, qsource, qtarget = user_with_photos(lb, photos)
            ports = [api1.port, api2.port] * 3
            with concurrent.futures.ThreadPoolExecutor(len(ports)) as pool:
                codes = list(pool.map(
                    lambda p: start_swap(p, qtoken, qsource, qtarget).status, ports))
            check(codes.count(200) == MAX_TASKS and codes.count(429) == len(ports) - MAX_TASKS,
                  f"start_swap answers {codes} (at most {MAX_TASKS} unfinished per user)")
        finally:
            for worker in cluster.workers:
                worker.proc.send_signal(signal.SIGCONT)

        step("an API node killed: requests go on through the other")
        api1.kill(signal.SIGKILL)
        token2, source2, target2 = user_with_photos(lb, photos)
        started = start_swap(lb, token2, source2, target2)
        check(started.status == 200, f"start_swap answered {started.status}")
        check(wait_status(lb, token2, started.json()["task_id"], 120) == "Done",
              "swap through the remaining node failed")
        api1.start().wait_listening()

        step("the database restarted: every node reconnects, nothing lost")
        cluster.pg_ctl("restart")
        for node in (api1, api2):
            res = retry_until_ok(lambda: request(node.port, "GET",
                                                 f"/check_status?task_id={task}", token), 20)
            check(res.status == 200 and res.json()["status"] == "Done",
                  f"{node.name} after the restart: {res.status} {res.body[:200]}")
        res = retry_until_ok(lambda: request(lb, "GET", f"/get_result?task_id={vtask}", vtoken), 20)
        check(res.status == 200 and res.body == video.body, "the video result was lost")
        token3, source3, target3 = user_with_photos(lb, photos)
        started = start_swap(lb, token3, source3, target3)
        check(started.status == 200, f"start_swap after the restart answered {started.status}")
        # Announced by NOTIFY on the workers' new listening connections, or found by their poll.
        check(wait_status(lb, token3, started.json()["task_id"], 60) == "Done",
              "no worker took a swap after the database restart")
        for node in cluster.api + cluster.workers:
            # A node started again above may still be loading its face models.
            deadline = time.time() + 120
            while (ready := request(node.admin_port, "GET", "/readyz")).status != 200 and \
                    time.time() < deadline:
                time.sleep(0.5)
            check(ready.status == 200, f"{node.name} not ready: {ready.body}")
        print(f"cluster: all {len(steps)} steps passed", flush=True)
        return 0
    except Exception as error:  # noqa: BLE001
        print(f"cluster: FAILED at step '{steps[-1] if steps else 'start'}': {error}",
              flush=True)
        for node in cluster.api + cluster.workers:
            print(f"--- {node.name} log (last lines) ---\n{node.log()[-3000:]}", flush=True)
        return 1
    finally:
        cluster.stop()
        cluster.cleanup()


if __name__ == "__main__":
    sys.exit(run(sys.argv[1] if len(sys.argv) > 1 else "build/test"))
