"""A whole deployment on this machine, for the cluster test and the cluster benchmark.

PostgreSQL from Debian's packages in a temporary folder (initdb, pg_ctl; as the unprivileged
"postgres" user when run as root), API and worker nodes of pellora-server sharing it and one media
folder, and nginx on loopback balancing over the API nodes. Everything listens on 127.0.0.1 only
and goes away with the temporary folder.
"""

import http.client
import json
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import uuid

PG_BIN = "/usr/lib/postgresql/15/bin"
PASSWORD = uuid.uuid4().hex


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Response:
    def __init__(self, status, body, headers):
        self.status = status
        self.body = body
        self.headers = headers

    def json(self):
        return json.loads(self.body)


def request(port, method, path, token=None, fields=None, files=None, source="127.0.0.1",
            headers=None, timeout=120):
    """One HTTP request from `source` (any 127.x address: the balancer sees it as the client)."""
    body = b""
    head = dict(headers or {})
    if token:
        head["token"] = token
    if fields or files:
        boundary = uuid.uuid4().hex
        parts = []
        for name, value in (fields or {}).items():
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'
                         .encode() + str(value).encode() + b"\r\n")
        for name, (filename, data) in (files or {}).items():
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; '
                         f'filename="{filename}"\r\nContent-Type: application/octet-stream'
                         f'\r\n\r\n'.encode() + data + b"\r\n")
        body = b"".join(parts) + f"--{boundary}--\r\n".encode()
        head["Content-Type"] = f"multipart/form-data; boundary={boundary}"
    if method == "POST":
        head["Content-Length"] = str(len(body))
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                      source_address=(source, 0))
    try:
        conn.request(method, path, body=body if method == "POST" else None, headers=head)
        res = conn.getresponse()
        return Response(res.status, res.read(), dict(res.getheaders()))
    finally:
        conn.close()


class Node:
    """One pellora-server process."""

    def __init__(self, cluster, name, role, extra):
        self.cluster = cluster
        self.name = name
        self.role = role
        self.extra = extra
        self.proc = None
        self.port = None
        self.admin_port = None
        self.log_path = os.path.join(cluster.root, f"{name}.log")

    def start(self):
        c = self.cluster
        data = os.path.join(c.root, f"{self.name}-data")
        os.makedirs(data, exist_ok=True)
        args = [c.server_bin, "--role", self.role, "--listen", "127.0.0.1:0",
                "--admin-listen", "127.0.0.1:0", "--data-dir", data, "--media-dir", c.media,
                "--database", c.database_url, "--database-password-file", c.password_file,
                "--public-url", f"http://127.0.0.1:{c.nginx_port}",
                "--trusted-proxy", "127.0.0.1"] + self.extra
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=log)
        log.close()
        return self

    def wait_listening(self):
        line = self.proc.stdout.readline().decode()
        if "listening on" not in line:
            raise RuntimeError(f"{self.name} did not start: {self.log()[-2000:]}")
        if self.role == "worker":
            self.admin_port = int(re.search(r"listening on http://[^:]+:(\d+)", line).group(1))
        else:
            self.port = int(re.search(r"listening on http://[^:]+:(\d+)", line).group(1))
            self.admin_port = int(re.search(r"operators on [^:]+:(\d+)", line).group(1))
        return self

    def pid(self):
        return self.proc.pid

    def kill(self, sig=signal.SIGKILL):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
            self.proc.wait(timeout=60)

    def stop(self):
        self.kill(signal.SIGTERM)

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()


class Cluster:
    def __init__(self, server_bin, api_nodes=2, workers=2, node_args=(), worker_args=(),
                 api_args=()):
        self.server_bin = server_bin
        self.root = tempfile.mkdtemp(prefix="pellora-cluster-")
        os.chmod(self.root, 0o755)
        self.media = os.path.join(self.root, "media")
        self.pg_dir = os.path.join(self.root, "pg")
        self.pg_port = free_port()
        self.nginx_port = free_port()
        self.password_file = os.path.join(self.root, "db-password")
        self.database_url = f"postgresql://pellora@127.0.0.1:{self.pg_port}/pellora"
        # initdb refuses to run as root.
        self.db_user = pwd.getpwnam("postgres") if os.getuid() == 0 else None
        self.api = [Node(self, f"api{i + 1}", "api", list(node_args) + list(api_args))
                    for i in range(api_nodes)]
        self.workers = [Node(self, f"worker{i + 1}", "worker", list(node_args) + list(worker_args))
                        for i in range(workers)]
        self.nginx = None

    # --- PostgreSQL -------------------------------------------------------------------------

    def _as_db_user(self, args, **kwargs):
        if self.db_user:
            args = ["runuser", "-u", "postgres", "--"] + args
        return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              **kwargs)

    def start_database(self):
        os.makedirs(self.pg_dir)
        pw = os.path.join(self.pg_dir, "pw")
        with open(pw, "w") as f:
            f.write(PASSWORD)
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(self.password_file, 0o600)
        if self.db_user:
            os.chown(self.pg_dir, self.db_user.pw_uid, self.db_user.pw_gid)
            os.chown(pw, self.db_user.pw_uid, self.db_user.pw_gid)
        self._as_db_user([f"{PG_BIN}/initdb", "-D", os.path.join(self.pg_dir, "data"), "-U",
                          "pellora", f"--pwfile={pw}", "-A", "scram-sha-256", "--no-sync"])
        self.pg_ctl("start")
        self.psql("postgres", "CREATE DATABASE pellora")

    def pg_ctl(self, action):
        args = [f"{PG_BIN}/pg_ctl", "-D", os.path.join(self.pg_dir, "data"), "-w", "-l",
                os.path.join(self.pg_dir, "server.log")]
        if action in ("start", "restart"):
            # Loopback only; durability is no concern of a throwaway database.
            args += ["-o", f"-p {self.pg_port} -k {self.pg_dir} -c listen_addresses=127.0.0.1 "
                           "-c fsync=off -c synchronous_commit=off -c full_page_writes=off"]
        if action in ("stop", "restart"):
            args += ["-m", "fast"]
        self._as_db_user(args + [action])

    def psql(self, db, sql):
        out = subprocess.run(["psql", "-X", "-q", "-t", "-A", "-h", "127.0.0.1", "-p",
                              str(self.pg_port), "-U", "pellora", "-d", db, "-c", sql],
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, PGPASSWORD=PASSWORD))
        return out.stdout.decode().strip()

    # --- nginx ------------------------------------------------------------------------------

    def write_nginx_config(self):
        upstreams = "\n".join(f"        server 127.0.0.1:{n.port} max_fails=1 fail_timeout=10s;"
                              for n in self.api)
        ngx = os.path.join(self.root, "nginx")
        os.makedirs(ngx, exist_ok=True)
        conf = os.path.join(ngx, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
pid {ngx}/nginx.pid;
error_log {ngx}/error.log warn;
worker_processes 1;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {ngx}/body;
    proxy_temp_path {ngx}/proxy;
    fastcgi_temp_path {ngx}/fastcgi;
    uwsgi_temp_path {ngx}/uwsgi;
    scgi_temp_path {ngx}/scgi;
    upstream pellora_api {{
{upstreams}
        keepalive 16;
    }}
    server {{
        listen 127.0.0.1:{self.nginx_port};
        client_max_body_size 31m;
        location / {{
            proxy_pass http://pellora_api;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_set_header Host $host;
            # The client's own address, replacing whatever the client sent.
            proxy_set_header X-Forwarded-For $remote_addr;
            proxy_next_upstream error timeout http_502 http_503;
            proxy_read_timeout 120s;
        }}
    }}
}}
""")
        if self.db_user:
            for dirpath, _, filenames in os.walk(ngx):
                os.chown(dirpath, self.db_user.pw_uid, self.db_user.pw_gid)
                for name in filenames:
                    os.chown(os.path.join(dirpath, name), self.db_user.pw_uid,
                             self.db_user.pw_gid)
        return conf

    def start_nginx(self):
        conf = self.write_nginx_config()
        args = [shutil.which("nginx") or "/usr/sbin/nginx", "-e",
                os.path.join(self.root, "nginx", "error.log"), "-c", conf]
        if self.db_user:
            # setpriv execs nginx itself, so the pid is nginx's master.
            args = ["setpriv", f"--reuid={self.db_user.pw_uid}", f"--regid={self.db_user.pw_gid}",
                    "--clear-groups", "--"] + args
        self.nginx = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.nginx_port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("nginx did not start")

    # --- the whole ----------------------------------------------------------------------------

    def start(self):
        self.start_database()
        # Every node at once: the migrations must still run exactly once.
        for node in self.api + self.workers:
            node.start()
        for node in self.api + self.workers:
            node.wait_listening()
        self.start_nginx()
        return self

    def stop(self):
        for node in self.api + self.workers:
            try:
                node.stop()
            except Exception:
                node.kill()
        if self.nginx and self.nginx.poll() is None:
            self.nginx.terminate()
            self.nginx.wait(timeout=30)
        try:
            self.pg_ctl("stop")
        except Exception:
            pass

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
