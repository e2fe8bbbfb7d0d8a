// Terminal lines that carry a credential, each with the credential's value,
// and ordinary lines of a working session that must reach a report unchanged.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace borvane::testing {

struct SecretLine {
    std::string line;
    std::string secret;  // none of this may survive masking
};

inline const std::vector<SecretLine>& secret_lines() {
    static const std::vector<SecretLine> lines = {
        {"hf_QwErTyUiOpAsDfGhJkLzXcVbNm0123456789", "QwErTyUiOpAsDfGhJkLzXcVbNm0123456789"},
        {"$ huggingface-cli login --token hf_kXoPqRsTuVwXyZaBcDeFgHiJkLmNoPq12", "kXoPqRsTuVwXyZaBcDeFgHiJkLmNoPq12"},
        {"huggingface-cli login --token=hf_Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0PpOo", "Zz9Yy8Xx7Ww6Vv5Uu4Tt3Ss2Rr1Qq0PpOo"},
        {R"({"model": "gpt-4o", "api_key": "sk-proj-4fG7hJ2kL9mN3pQ8rS1tU6vW0xY5zA", "timeout": 30})",
         "4fG7hJ2kL9mN3pQ8rS1tU6vW0xY5zA"},
        {"Cloning into 'lerobot'... "
         "https://borvane:ghp_R4nd0mT0k3nV4lu3F0rT3st1ngPurp0s3s@github.com/borvane/lerobot.git",
         "R4nd0mT0k3nV4lu3F0rT3st1ngPurp0s3s"},
        {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl",
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl"},
        {"curl -s -H 'Authorization: Basic Ym9ydmFuZTpodW50ZXIycGFzcw==' https://127.0.0.1:9000/api",
         "Ym9ydmFuZTpodW50ZXIycGFzcw=="},
        {"token：hf_FuLlWiDtHcOlOnTeStToKeNvAlUe12345", "FuLlWiDtHcOlOnTeStToKeNvAlUe12345"},
        {"密码=Tr0ub4dor&3xyz", "Tr0ub4dor&3xyz"},
        {"python -m lerobot.scripts.push --hub_token hf_HuBtOkEnSpAcEfOrMvAlUe0987654321 --private",
         "HuBtOkEnSpAcEfOrMvAlUe0987654321"},
        {"export GITHUB_TOKEN=gho_0a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R", "0a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R"},
        {"GH_TOKEN: ghu_9z8Y7x6W5v4U3t2S1r0Q9p8O7n6M5l4K3j2I", "9z8Y7x6W5v4U3t2S1r0Q9p8O7n6M5l4K3j2I"},
        {"git remote add origin https://oauth2:glpat-Xy9_Wv8-Ut7Sr6Qp5On4@gitlab.example.com/robots/arm.git",
         "Xy9_Wv8-Ut7Sr6Qp5On4"},
        {"using glpat-Ab1Cd2Ef3Gh4Ij5Kl6Mn7 for the registry", "Ab1Cd2Ef3Gh4Ij5Kl6Mn7"},
        {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEF0123456789abcdefghijklm",
         "11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEF0123456789abcdefghijklm"},
        {"OPENAI_API_KEY: sk-9aB8cD7eF6gH5iJ4kL3mN2oP1qR0sT", "9aB8cD7eF6gH5iJ4kL3mN2oP1qR0sT"},
        {"aws_access_key_id AKIAIOSFODNN7EXAMPLE", "IOSFODNN7EXAMPLE"},
        {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
        {"mysql -u root --password=hunter2pass -h 127.0.0.1", "hunter2pass"},
        {"mysql -u root --password hunter2pass -h 127.0.0.1", "hunter2pass"},
        {"db_password: s3cr3t-pa55-word", "s3cr3t-pa55-word"},
        {R"({"user": "ops", "password": "p@ss w0rd! with blanks"})", "p@ss w0rd! with blanks"},
        {"口令：Abc123456def", "Abc123456def"},
        {"令牌: tok-9f8e7d6c5b4a3210", "tok-9f8e7d6c5b4a3210"},
        {"云端密钥 = 0123456789abcdef0123", "0123456789abcdef0123"},
        {"x-api-key: 3f9a2b7c1d8e4f60a1b2", "3f9a2b7c1d8e4f60a1b2"},
        {"config apikey=abcd1234efgh5678ijkl", "abcd1234efgh5678ijkl"},
        {"private_key: MIIEvQIBADANBgkqhkiG9w0BAQEFAASC", "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"},
        {"client_secret: 8Q~aBcD.eFgH_iJkL-mNoP", "8Q~aBcD.eFgH_iJkL-mNoP"},
        {"Proxy-Authorization: Basic Zm9vOmJhcmJhemZvb2Jhcg==", "Zm9vOmJhcmJhemZvb2Jhcg=="},
        {"python train.py --api-key 9b1c2d3e4f5a6b7c8d9e --steps 100", "9b1c2d3e4f5a6b7c8d9e"},
        {"AWS_SESSION ASIAY34FZKBOKMUTVV7A expires soon", "Y34FZKBOKMUTVV7A"},
        {"git push https://x-access-token:ghs_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789@github.com/o/r.git",
         "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789"},
        {"pip install --index-url https://__token__:pypi-AgEIcHlwaS5vcmcCJGU0@upload.example.org/simple pkg",
         "pypi-AgEIcHlwaS5vcmcCJGU0"},
        {"passwd: hunter2hunter2", "hunter2hunter2"},
        {"{'token': 'hf_DiCtRePrInTeDbYpYtHoNaBcDeFgHiJkL'}", "DiCtRePrInTeDbYpYtHoNaBcDeFgHiJkL"},
        {"  refresh_token = \"1//0gAbCdEfGhIjKlMnOp\"", "1//0gAbCdEfGhIjKlMnOp"},
        {"export HF_TOKEN=hf_abc", "hf_abc"},
        // .netrc and .pgpass lines, as wandb and psql keep them.
        {"machine api.wandb.ai login borvane password 3f9a2b7c1d8e4f60a1b2c3d4e5f6071829304a5b",
         "3f9a2b7c1d8e4f60a1b2c3d4e5f6071829304a5b"},
        {"default login anonymous password Guest-Pa55word", "Guest-Pa55word"},
        {"machine huggingface.co password HfNetrcPass77 login lab", "HfNetrcPass77"},
        {"localhost:5432:robots:postgres:Tr0ub4dor-pg", "Tr0ub4dor-pg"},
        {"db.lab.internal:*:*:labuser:p\\:w\\:d-9x", "p\\:w\\:d-9x"},
        {"  *:6432:episodes:replica:Rep1icaPass  ", "Rep1icaPass"},
        // Passwords given to commands.
        {"mysql -u root -phunter3pass -h 127.0.0.1", "hunter3pass"},
        {"$ mysqldump -uroot -p'S3cr3t Dump Pass' robots > dump.sql", "S3cr3t Dump Pass"},
        {"/usr/bin/mariadb -h db -pMaria9Pass robots", "Maria9Pass"},
        {"curl -u admin:Adm1nPass https://127.0.0.1:9000/api", "Adm1nPass"},
        {"curl -s --user 'ops:pa ss-w0rd' -X POST https://127.0.0.1/x", "pa ss-w0rd"},
        {"curl -uops:Att4chedPw https://127.0.0.1/", "Att4chedPw"},
        {"curl --proxy-user=proxy:Pr0xyPass https://127.0.0.1/", "Pr0xyPass"},
        {"sshpass -p 'raspberry9' ssh -p 22 pi@192.168.10.2", "raspberry9"},
        {"sshpass -pRaspb3rryPi scp a.txt pi@192.168.10.2:/tmp", "Raspb3rryPi"},
        {"docker login -u borvane -p Dock3rHubPass registry.example.com", "Dock3rHubPass"},
        {"podman login -pP0dmanPass -u lab quay.io", "P0dmanPass"},
        // JWTs, private-key headers, cookies and bare bearer credentials.
        {"session eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJyb2JvdCJ9.Qm9ydmFuZVNpZ25hdHVyZVZhbHVl stored",
         "hbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJyb2JvdCJ9.Qm9ydmFuZVNpZ25hdHVyZVZhbHVl"},
        {"id_token=eyJraWQiOiJrMSJ9.eyJpc3MiOiJodHRwczovL2xhYiJ9.", "raWQiOiJrMSJ9.eyJpc3MiOiJodHRwczovL2xhYiJ9"},
        // A key flattened onto one line (a text field, a pasted value).
        {"ssh_key: -----BEGIN PRIVATE KEY----- MC4CAQAwBQYDK2VwBCIEIOnOneLineKeyMaterial -----END PRIVATE KEY-----",
         "MC4CAQAwBQYDK2VwBCIEIOnOneLineKeyMaterial"},
        {"Cookie: sessionid=8f14e45fceea167a5a36dedd4bea2543; theme=dark", "8f14e45fceea167a5a36dedd4bea2543"},
        {"Cookie: theme=dark; csrftoken=Xk9PqR7sT2uVwY3z", "Xk9PqR7sT2uVwY3z"},
        {"Set-Cookie: __Host-sid=Zm9yZXZlcjEyMzQ1Njc4; Path=/; Secure; HttpOnly", "Zm9yZXZlcjEyMzQ1Njc4"},
        {"curl -H 'Cookie: auth=Q29va2llVmFsdWU5OQ' https://127.0.0.1/", "Q29va2llVmFsdWU5OQ"},
        {"curl -H 'Bearer ya29.a0AfH6SMBx9ExampleToken' https://127.0.0.1/", "ya29.a0AfH6SMBx9ExampleToken"},
        {"retrying with bearer 4f9c2e1a8b7d6c5e", "4f9c2e1a8b7d6c5e"},
        // Names written with a blank, passphrases, API-key headers.
        {"passphrase=Correct-Horse-9", "Correct-Horse-9"},
        {"gpg --batch --passphrase 'my pass phrase 7' -d key.gpg", "my pass phrase 7"},
        {"API key: 8d7c6b5a4f3e2d1c0b9a", "8d7c6b5a4f3e2d1c0b9a"},
        {"Secret Key = s3cr3tK3yV4lu3", "s3cr3tK3yV4lu3"},
        {"Access token: at-9f8e7d6c5b4a3", "at-9f8e7d6c5b4a3"},
        {"Api Key：FullWidthColonValue9", "FullWidthColonValue9"},
        {"curl -H \"x-api-key: 3f9a2b7c1d8e4f60a1b3\" https://127.0.0.1/", "3f9a2b7c1d8e4f60a1b3"},
        {"X-API-KEY:NoSpaceKey123456", "NoSpaceKey123456"},
        // Secrets in addresses: a token as the user, query values, webhooks.
        {"git clone https://a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0@github.com/borvane/lerobot.git",
         "a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0"},
        {"GET https://b.s3.amazonaws.com/m.bin?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature="
         "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08&X-Amz-Expires=300",
         "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
        {"GET /feed?access_token=ya29AccessTok3n&page=2 HTTP/1.1", "ya29AccessTok3n"},
        {"wss://stream.example.com/feed?sig=c2lnbmF0dXJlOTk5&se=2026", "c2lnbmF0dXJlOTk5"},
        {"https://maps.example.com/api?key=AIzaSyD-ExampleKey123456&q=lab", "AIzaSyD-ExampleKey123456"},
        {"redirect to https://127.0.0.1/cb?state=1&token=Q1w2E3r4T5y6", "Q1w2E3r4T5y6"},
        {"POST https://hooks.slack.com/services/T0001ABCD/B0002EFGH/XyZ9aBcDeFgHiJkLmNoPqRsT",
         "XyZ9aBcDeFgHiJkLmNoPqRsT"},
        {"https://discord.com/api/webhooks/123456789012345678/AbCdEf-GhIjKl_MnOpQr9 -> 204", "AbCdEf-GhIjKl_MnOpQr9"},
        {"notify https://open.feishu.cn/open-apis/bot/v2/hook/1a2b3c4d-5e6f-7a8b-9c0d-e1f2a3b4c5d6",
         "1a2b3c4d-5e6f-7a8b-9c0d-e1f2a3b4c5d6"},
        // Environment names ending in KEY, TOKEN, SECRET or PASSWORD.
        {"HUGGING_FACE_HUB_TOKEN=hf_short123", "hf_short123"},
        {"WANDB_API_KEY=3f9a2b7c1d8e4f60a1b2c3d4e5f6071829304a5c", "3f9a2b7c1d8e4f60a1b2c3d4e5f6071829304a5c"},
        {"export COMET_KEY=c0m3tK3yV4lu3", "c0m3tK3yV4lu3"},
        {"  DB_PASSWORD: Db-Pa55w0rd", "Db-Pa55w0rd"},
        {"MY_SERVICE_KEY: svcK3yValue99", "svcK3yValue99"},
        {"env | grep SECRET -> CLIENT_SECRET=cl1entS3cret", "cl1entS3cret"},
    };
    return lines;
}

// Lines of ordinary sessions: nothing in them is a credential. "token count",
// "tokens" and a tokenizer's eos_token name tokens of text, not credentials;
// an address without "user:password@" holds none either.
inline const std::vector<std::string>& ordinary_lines() {
    static const std::vector<std::string> lines = {
        "Epoch 3/10: loss=0.1234, lr=2e-05, grad_norm=1.02",
        "step 1200 | tokens/s: 5321 | loss 1.873",
        "token count: 5",
        "Total tokens: 1048576",
        "Token indices sequence length is longer than the specified maximum (1024 > 512)",
        "Your token has been saved to /home/user/.cache/huggingface/token",
        "Token is valid (permission: write).",
        "Login successful",
        "tokenizer: bert-base-uncased",
        "special tokens: {'eos_token': '</s>', 'pad_token': '<pad>'}",
        "Loading checkpoint shards: 100%|██████████| 2/2 [00:03<00:00,  1.52s/it]",
        "/home/user/lerobot/outputs/train/act_so100/checkpoints/005000/pretrained_model",
        "Downloading https://huggingface.co/lerobot/act_so100_test/resolve/main/config.json",
        "git clone https://github.com/huggingface/lerobot.git",
        "remote: ssh://git@github.com/borvane/studio.git",
        "Connecting to http://127.0.0.1:8080/status ... ok",
        "python -m lerobot.scripts.train --policy.type=act --dataset.repo_id=user/so100_pick --batch_size=8",
        "hf_hub_download(repo_id='lerobot/pusht', filename='config.json')",
        "Requirement already satisfied: scikit-learn==1.5.2 in ./venv/lib/python3.11/site-packages",
        "task-5080604020zyxwvutsrq finished in 12.3s",
        "请输入密码后继续",
        "令牌桶限流：每秒 5 个请求",
        "INFO 2026-12-15 03:41:32 ot_utils.py:123 Connected to /dev/ttyACM0 at 1000000 baud",
        "password manager disabled for this session",
        "mail the logs to ops@example.com at 12:30:45",
        // Training figures, paths and ports.
        "Epoch 12 | train loss 4.3e-05 | val loss 5.1e-05 | lr 3e-04",
        "max_new_tokens: 256, num_tokens: 1024, tokens_per_second: 88.5",
        "/home/lab/.cache/huggingface/hub/models--lerobot--act/snapshots/8e4d1c0b9a7f6e5d/model.safetensors",
        "Saved checkpoint to outputs/train/2026-12-15/03-41-32_act/checkpoints/last",
        "/dev/serial/by-id/usb-1a86_USB_Single_Serial_5A7B012345-if00 -> ../../ttyACM0",
        "Found ports: ['/dev/ttyACM0', '/dev/ttyUSB1']",
        // Motor tables.
        "| shoulder_pan  |   1 |   2048 |    0 |  4095 |",
        "id:1 pos:2048 min:0 max:4095",
        "motor 6 (gripper): Present_Position=2011 Goal_Position=2048",
        "ids:1:2:3:4",
        // Addresses, times and hexadecimal numbers.
        "Segmentation fault (core dumped) at 0x00007ffd5e8c9a10",
        "CUDA error: an illegal memory access at address 0x7f3a2c000000",
        "12:30:45 INFO ready",
        "2026-12-15T03:41:32+00:00",
        "fe80::1ff:fe23:4567:890a%eth0",
        "00:11:22:33:44:55",
        // Git.
        "commit 8e4d1c0b9a7f6e5d4c3b2a1908f7e6d5c4b3a291",
        "3f9a2b7 Fix token refresh in hub login (#42)",
        "Merge branch 'feature/password-prompt' into main",
        "HEAD is now at 3f9a2b7 Update README",
        " 2 files changed, 14 insertions(+), 3 deletions(-)",
        "Author: Lab Bot <bot@example.com>",
        "GET https://api.github.com/repos/borvane/studio/hooks",
        "ls .git/hooks/pre-commit",
        // Words of the kinds above, used without a secret.
        "machine learning pipeline started",
        "Bearer token required",
        "401: Bearer authentication failed",
        "mysql -u root -p robots",
        "docker login registry.example.com",
        "docker run -u 1000:1000 --rm lerobot:latest",
        "ssh -p 2222 pi@192.168.10.2",
        "curl -u admin https://127.0.0.1:9000/",
        "primary_key: episode_index",
        "PRIMARY KEY: id",
        "eos token: </s>",
        "Cookies enabled: true",
        "-----BEGIN CERTIFICATE-----",
        "-----BEGIN PUBLIC KEY-----",
        "https://huggingface.co/api/models?search=act&sort=downloads",
        "wandb: Syncing run act_so100 to https://wandb.ai/lab/robot/runs/8e4d1c0b",
        "git clone https://huggingface.co/datasets/lerobot/pusht",
        "",
    };
    return lines;
}

// Texts of several lines that carry credentials, each with every value that
// must not survive: private keys between their BEGIN and END lines, and a
// .netrc entry written over several lines, as wandb writes it.
struct SecretText {
    std::string text;
    std::vector<std::string> secrets;
};

inline const std::vector<SecretText>& secret_texts() {
    static const std::vector<SecretText> texts = {
        {"$ cat ~/.ssh/id_ed25519\n"
         "-----BEGIN OPENSSH PRIVATE KEY-----\n"
         "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
         "QyNTUxOQAAACBVVmFsdWVPZlRoZUtleUJvcnZhbmVTdHVkaW9UZXN0AAAAmDJhYWE=\n"
         "-----END OPENSSH PRIVATE KEY-----\n"
         "$ ls",
         {"b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW",
          "QyNTUxOQAAACBVVmFsdWVPZlRoZUtleUJvcnZhbmVTdHVkaW9UZXN0AAAAmDJhYWE="}},
        {"-----BEGIN RSA PRIVATE KEY-----\r\n"
         "Proc-Type: 4,ENCRYPTED\r\n"
         "DEK-Info: AES-128-CBC,3F9A2B7C1D8E4F60A1B2C3D4E5F60718\r\n"
         "\r\n"
         "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\r\n"
         "VTLw7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxK\r\n"
         "-----END RSA PRIVATE KEY-----\r\n",
         {"3F9A2B7C1D8E4F60A1B2C3D4E5F60718", "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun",
          "VTLw7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxK"}},
        // A log cut off inside the key.
        {"    -----BEGIN EC PRIVATE KEY-----\n"
         "    MHcCAQEEIBorvaneEcKeyMaterialForTestsOnly0123456789oAoGCCqGSM49\n"
         "    AwEHoUQDQgAEBorvaneEcKeyMaterialSecondLineForTests9876543210",
         {"MHcCAQEEIBorvaneEcKeyMaterialForTestsOnly0123456789oAoGCCqGSM49",
          "AwEHoUQDQgAEBorvaneEcKeyMaterialSecondLineForTests9876543210"}},
        {"machine api.wandb.ai\n"
         "  login borvane\n"
         "  password 7c1d8e4f60a1b2c3d4e5f6071829304a5b3f9a2b\n",
         {"7c1d8e4f60a1b2c3d4e5f6071829304a5b3f9a2b"}},
    };
    return texts;
}

// A piece of eight characters in a row of `secret` (all of it when shorter)
// that is still in `out`, so that a value masked only in part is caught.
inline std::optional<std::string> piece_left(const std::string& out, const std::string& secret) {
    const std::size_t piece = std::min<std::size_t>(8, secret.size());
    for (std::size_t i = 0; i + piece <= secret.size(); ++i)
        if (out.find(secret.substr(i, piece)) != std::string::npos) return secret.substr(i, piece);
    return std::nullopt;
}

}  // namespace borvane::testing
