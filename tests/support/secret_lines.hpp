// Terminal lines that carry a credential, each with the credential's value,
// and ordinary lines of a working session that must reach a report unchanged.
#pragma once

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
        "task-0123456789abcdefghij finished in 12.3s",
        "请输入密码后继续",
        "令牌桶限流：每秒 5 个请求",
        "INFO 2026-12-15 03:41:32 ot_utils.py:123 Connected to /dev/ttyACM0 at 1000000 baud",
        "password manager disabled for this session",
        "mail the logs to ops@example.com at 12:30:45",
        "",
    };
    return lines;
}

}  // namespace borvane::testing
